// The recording X client (app/tests/window/key_client.cpp) from a test: a window of its own that
// records the keys it receives, and a keyboard that presses chords through XTest.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { kSoon } from "../../../shell/tests/window/harness";

export interface KeyEvent {
  press: boolean;
  keysym: string;
  state: number;
  // Wall-clock microseconds at the client.
  at: number;
}

export class KeyClient {
  readonly keys: KeyEvent[] = [];
  private answers: string[] = [];
  private buffer = "";
  private waiters: (() => void)[] = [];

  private constructor(private readonly child: ChildProcessWithoutNullStreams) {
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk: string) => this.take(chunk));
    child.stderr.on("data", (chunk: Buffer) => process.stderr.write(chunk));
  }

  // Starts the client; its window is mapped and has the focus when this answers.
  static async start(): Promise<KeyClient> {
    const binary = process.env.GANTROVE_KEY_CLIENT_BIN;
    if (!binary) throw new Error("GANTROVE_KEY_CLIENT_BIN names no executable");
    const client = new KeyClient(spawn(binary, [], { stdio: "pipe" }));
    await client.answer("ready");
    return client;
  }

  private take(chunk: string): void {
    this.buffer += chunk;
    for (let end = this.buffer.indexOf("\n"); end >= 0; end = this.buffer.indexOf("\n")) {
      const line = this.buffer.slice(0, end);
      this.buffer = this.buffer.slice(end + 1);
      const [word, keysym, state, at] = line.split(" ");
      if (word === "press" || word === "release")
        this.keys.push({ press: word === "press", keysym: keysym!, state: Number(state), at: Number(at) });
      else this.answers.push(line);
    }
    for (const wake of this.waiters.splice(0)) wake();
  }

  // Waits until `met` answers true (`what` says what did not happen when it never does).
  async until(met: () => boolean, what: string): Promise<void> {
    const deadline = Date.now() + kSoon;
    while (!met()) {
      if (Date.now() > deadline) throw new Error(`the key client: ${what}`);
      if (this.child.exitCode !== null) throw new Error(`the key client exited with ${this.child.exitCode}`);
      await new Promise<void>((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 200);
      });
    }
  }

  // The next answer line, which must start with `word`.
  private async answer(word: string): Promise<string> {
    await this.until(() => this.answers.length > 0, `no "${word}" came`);
    const line = this.answers.shift()!;
    if (!line.startsWith(word)) throw new Error(`the key client said "${line}" where "${word}" was due`);
    return line.slice(word.length).trim();
  }

  private async ask(command: string, word: string): Promise<string> {
    this.child.stdin.write(`${command}\n`);
    return this.answer(word);
  }

  // Gives the keyboard focus to the client's own window.
  async focusSelf(): Promise<void> {
    await this.ask("focus", "focused");
  }

  // Gives the keyboard focus to the top-level window with this title.
  async focusTitled(title: string): Promise<void> {
    const window = await this.ask(`focus-title ${title}`, "focused");
    if (window === "none") throw new Error(`no window is titled "${title}"`);
  }

  // Presses and releases a chord ("ctrl+shift+F9"); answers when the first key went down, in
  // wall-clock microseconds.
  async press(chord: string): Promise<number> {
    const sent = await this.ask(`key ${chord}`, "sent");
    if (sent === "none") throw new Error(`"${chord}" is not on the keyboard`);
    return Number(sent);
  }

  presses(keysym: string): KeyEvent[] {
    return this.keys.filter((key) => key.press && key.keysym === keysym);
  }

  // Waits until `count` presses of the key have arrived; answers them.
  async waitForPresses(keysym: string, count: number): Promise<KeyEvent[]> {
    await this.until(() => this.presses(keysym).length >= count, `${this.presses(keysym).length} of ${count} presses of ${keysym} came`);
    return this.presses(keysym);
  }

  stop(): void {
    this.child.stdin.end();
    this.child.kill();
  }
}
