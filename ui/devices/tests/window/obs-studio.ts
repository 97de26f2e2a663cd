// A real OBS Studio for the window tests: a home directory of its own with the committed scene
// collection and profile, its WebSocket server on with a password, started on the test's X server.
// Ready when its log says the server started.
import { spawn, type ChildProcess } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ObsClient } from "../../obs-client";
import { NodeSocket } from "./node-socket";

const kFiles = new URL("./obs/", import.meta.url).pathname;

export interface ObsOptions {
  port: number;
  password: string;
}

function globalIni({ port, password }: ObsOptions): string {
  return `[General]
FirstRun=false

[BasicWindow]
PreviewEnabled=false

[Basic]
Profile=Gantrove
ProfileDir=Gantrove
SceneCollection=Gantrove
SceneCollectionFile=gantrove

[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=${port}
AlertsEnabled=false
AuthRequired=true
ServerPassword=${password}
`;
}

export class ObsStudio {
  private process: ChildProcess | undefined;
  private readonly home = mkdtempSync(join(tmpdir(), "gantrove-obs-"));
  log = "";

  constructor(readonly options: ObsOptions) {
    const config = join(this.home, ".config", "obs-studio");
    mkdirSync(join(config, "basic", "scenes"), { recursive: true });
    mkdirSync(join(config, "basic", "profiles", "Gantrove"), { recursive: true });
    writeFileSync(join(config, "global.ini"), globalIni(options));
    copyFileSync(join(kFiles, "gantrove.json"), join(config, "basic", "scenes", "gantrove.json"));
    copyFileSync(join(kFiles, "basic.ini"), join(config, "basic", "profiles", "Gantrove", "basic.ini"));
  }

  get pid(): number {
    return this.process?.pid ?? 0;
  }

  // Starts OBS and resolves once its WebSocket server listens, with the time that took.
  start(): Promise<number> {
    const started = Date.now();
    const env = { ...process.env, HOME: this.home, XDG_CONFIG_HOME: join(this.home, ".config") };
    const child = spawn("obs", ["--disable-updater", "--disable-shutdown-check"], { env, stdio: ["ignore", "pipe", "pipe"] });
    this.process = child;
    return new Promise((resolve, reject) => {
      // Generous: OBS starts beside the application and its web processes on a loaded machine.
      const timer = setTimeout(() => reject(new Error(`OBS did not start its server:\n${this.log.slice(-3000)}`)), 120_000);
      const read = (data: Buffer) => {
        this.log += data.toString();
        if (!this.log.includes("Server started successfully")) return;
        clearTimeout(timer);
        resolve(Date.now() - started);
      };
      child.stdout!.on("data", read);
      child.stderr!.on("data", read);
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`OBS exited with ${code}:\n${this.log.slice(-3000)}`));
      });
    });
  }

  signal(name: NodeJS.Signals): void {
    this.process?.kill(name);
  }

  stop(): void {
    this.process?.kill("SIGKILL");
    rmSync(this.home, { recursive: true, force: true });
  }

  // The test's own client, to read OBS back.
  async client(host: string): Promise<ObsClient> {
    const client = new ObsClient((url) => new NodeSocket(url));
    await client.connect(host, this.options.port, this.options.password, () => {});
    return client;
  }
}
