// The host commands the front end calls, with their arguments and results. A feature adds its own
// commands from its own folder by merging into this interface:
//
//   declare module "../host/commands" {
//     interface Commands {
//       live_connect: { args: { username: string }; result: LiveStatus };
//     }
//   }
//
// A command without arguments has `args: void`.
export interface Commands {
  take_second_instance_arguments: { args: void; result: string[][] };
  "plugin:app|version": { args: void; result: string };
  "plugin:deep-link|get_current": { args: void; result: string[] | null };
  "plugin:opener|open_url": { args: { url: string }; result: null };
  "plugin:process|exit": { args: { code: number }; result: null };
  "plugin:process|restart": { args: void; result: null };
  "plugin:updater|check": { args: void; result: UpdateMetadata | null };
  "plugin:updater|download_and_install": { args: { rid: number }; result: null };
}

// What the updater's check answers for an available update; `rid` names it in later calls.
export interface UpdateMetadata {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
  rawJson: Record<string, unknown>;
}

export type CommandName = keyof Commands;
export type CommandResult<K extends CommandName> = Commands[K]["result"];
export type CommandArgs<K extends CommandName> = Commands[K]["args"] extends void
  ? []
  : [args: Commands[K]["args"]];
