// A small WebSocket client over node:net for the test's own view of OBS (Node 20 has no WebSocket
// without a flag): the opening handshake, masked text frames out, unmasked frames in. It serves
// the OBS client as its socket, so the test reads OBS back through the same protocol code.
import { createHash, randomBytes } from "node:crypto";
import { connect, type Socket } from "node:net";
import type { ObsSocket } from "../../obs-client";

export class NodeSocket implements ObsSocket {
  readyState = 0;
  onmessage: ObsSocket["onmessage"] = null;
  onerror: ObsSocket["onerror"] = null;
  onclose: ObsSocket["onclose"] = null;
  private readonly socket: Socket;
  private buffer = Buffer.alloc(0);
  private readonly key = randomBytes(16).toString("base64");

  constructor(url: string) {
    const { hostname, port } = new URL(url);
    this.socket = connect(Number(port), hostname, () => {
      this.socket.write(
        `GET / HTTP/1.1\r\nHost: ${hostname}:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          `Sec-WebSocket-Key: ${this.key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
      );
    });
    this.socket.on("data", (data) => this.receive(data));
    this.socket.on("error", () => this.onerror?.(new Event("error")));
    this.socket.on("close", () => {
      this.readyState = 3;
      this.onclose?.({} as CloseEvent);
    });
  }

  send(text: string): void {
    const payload = Buffer.from(text, "utf8");
    const mask = randomBytes(4);
    const length = payload.length;
    const head =
      length < 126
        ? Buffer.from([0x81, 0x80 | length])
        : length < 65536
          ? Buffer.from([0x81, 0x80 | 126, length >> 8, length & 0xff])
          : Buffer.concat([Buffer.from([0x81, 0x80 | 127]), Buffer.from(new BigUint64Array([BigInt(length)]).buffer).reverse()]);
    for (let i = 0; i < length; i++) payload[i]! ^= mask[i % 4]!;
    this.socket.write(Buffer.concat([head, mask, payload]));
  }

  close(): void {
    this.readyState = 2;
    this.socket.end(Buffer.from([0x88, 0x80, 0, 0, 0, 0]));
  }

  private receive(data: Buffer): void {
    this.buffer = Buffer.concat([this.buffer, data]);
    if (this.readyState === 0) {
      const end = this.buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const head = this.buffer.subarray(0, end).toString("latin1");
      const accept = createHash("sha1").update(`${this.key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest("base64");
      this.buffer = this.buffer.subarray(end + 4);
      if (!head.startsWith("HTTP/1.1 101") || !head.includes(accept)) return void this.socket.destroy();
      this.readyState = 1;
    }
    for (let frame = this.frame(); frame; frame = this.frame()) {
      if (frame.op === 1) this.onmessage?.({ data: frame.payload.toString("utf8") } as MessageEvent);
      if (frame.op === 8) this.socket.end();
    }
  }

  // The next whole frame of the buffer (servers send them unmasked and unfragmented here).
  private frame(): { op: number; payload: Buffer } | null {
    if (this.buffer.length < 2) return null;
    let length = this.buffer[1]! & 0x7f;
    let at = 2;
    if (length === 126) {
      if (this.buffer.length < 4) return null;
      length = this.buffer.readUInt16BE(2);
      at = 4;
    } else if (length === 127) {
      if (this.buffer.length < 10) return null;
      length = Number(this.buffer.readBigUInt64BE(2));
      at = 10;
    }
    if (this.buffer.length < at + length) return null;
    const frame = { op: this.buffer[0]! & 0x0f, payload: this.buffer.subarray(at, at + length) };
    this.buffer = this.buffer.subarray(at + length);
    return frame;
  }
}
