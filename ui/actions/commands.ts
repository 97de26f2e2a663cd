// The host commands actions use.
declare module "../host/commands" {
  interface Commands {
    simulate_keystroke: { args: { chord: string }; result: null };
    "plugin:opener|open_path": { args: { path: string }; result: null };
    active_screens: { args: void; result: number[] };
  }
}

export {};
