// Which addresses lights and OBS may be reached at.
import { describe, expect, it } from "vitest";
import {
  homeAssistantOrigin,
  kHomeAssistantAddressText,
  kObsHostFormatText,
  kObsHostRangeText,
  kObsPortText,
  kWledAddressText,
  obsHost,
  obsPort,
  wledOrigin,
} from "../addresses";

const refuse = (text: string) => ({ error: text });

function outcome(rule: (text: string) => string, input: string): string | { error: string } {
  try {
    return rule(input);
  } catch (error) {
    return { error: (error as Error).message };
  }
}

describe("WLED address rule", () => {
  it.each([
    ["192.168.1.50", "http://192.168.1.50"],
    ["http://desk.local:8080/", "http://desk.local:8080"],
    ["HTTP://10.0.0.7", "http://10.0.0.7"],
    ["4.3.2.1", "http://4.3.2.1"],
    ["169.254.10.2", "http://169.254.10.2"],
    ["172.31.0.1", "http://172.31.0.1"],
    ["localhost:9000", "http://localhost:9000"],
    // The URL parser's reading is the one checked and the one requested.
    ["127.1", "http://127.0.0.1"],
    ["0x7f.0.0.1", "http://127.0.0.1"],
    ["010.0.0.1", refuse(kWledAddressText)],
    ["https://192.168.1.50", refuse(kWledAddressText)],
    ["203.0.113.5", refuse(kWledAddressText)],
    ["172.32.0.1", refuse(kWledAddressText)],
    ["http://192.168.1.50/json", refuse(kWledAddressText)],
    ["http://192.168.1.50/?x=1", refuse(kWledAddressText)],
    ["http://192.168.1.50/#top", refuse(kWledAddressText)],
    ["http://admin:pw@192.168.1.50", refuse(kWledAddressText)],
    ["192.168.1.50.evil.example", refuse(kWledAddressText)],
  ])("%s", (input, expected) => {
    expect(outcome(wledOrigin, input)).toEqual(expected);
  });

  it("a text that is no URL fails with the parser's message", () => {
    const result = outcome(wledOrigin, "http://[nope");
    expect(result).toHaveProperty("error");
    expect(result).not.toEqual(refuse(kWledAddressText));
  });
});

describe("Home Assistant address rule", () => {
  it.each([
    ["http://192.168.1.20:8123", "http://192.168.1.20:8123"],
    ["  http://hub.local:8123  ", "http://hub.local:8123"],
    ["https://203.0.113.5:8123", "https://203.0.113.5:8123"],
    ["https://ha.example.org/", "https://ha.example.org"],
    ["http://127.1:8123", "http://127.0.0.1:8123"],
    ["http://203.0.113.5:8123", refuse(kHomeAssistantAddressText)],
    // Unlike WLED: no link-local and no 4.3.2.1 over plain http.
    ["http://169.254.1.1", refuse(kHomeAssistantAddressText)],
    ["http://4.3.2.1", refuse(kHomeAssistantAddressText)],
    ["http://010.0.0.1", refuse(kHomeAssistantAddressText)],
    ["ftp://192.168.1.20", refuse(kHomeAssistantAddressText)],
    ["https://ha.example.org/api", refuse(kHomeAssistantAddressText)],
    ["https://user:pw@ha.example.org", refuse(kHomeAssistantAddressText)],
  ])("%s", (input, expected) => {
    expect(outcome(homeAssistantOrigin, input)).toEqual(expected);
  });

  it("adds no scheme: a bare host is no http address", () => {
    expect(outcome(homeAssistantOrigin, "192.168.1.20:8123")).toHaveProperty("error");
    expect(outcome(homeAssistantOrigin, "hub.local:8123")).toEqual(refuse(kHomeAssistantAddressText));
  });
});

describe("OBS host and port rules", () => {
  it.each([
    ["127.0.0.1", "127.0.0.1"],
    [" OBS-PC.local ", "obs-pc.local"],
    ["localhost", "localhost"],
    ["192.168.77.1", "192.168.77.1"],
    ["10.0.0.1", "10.0.0.1"],
    ["172.16.4.2", "172.16.4.2"],
    ["127.0.0.2", refuse(kObsHostRangeText)],
    ["169.254.1.1", refuse(kObsHostRangeText)],
    ["8.8.8.8", refuse(kObsHostRangeText)],
    // The WebSocket address would read these differently from the text checked.
    ["010.0.0.1", refuse(kObsHostRangeText)],
    ["127.1", refuse(kObsHostRangeText)],
    ["0x7f.0.0.1", refuse(kObsHostRangeText)],
    ["evil.example\\.local", refuse(kObsHostFormatText)],
    ["127.0.0.1:4455", refuse(kObsHostFormatText)],
    ["obs/pc.local", refuse(kObsHostFormatText)],
    ["obs pc.local", refuse(kObsHostFormatText)],
    ["", refuse(kObsHostFormatText)],
  ])("host %s", (input, expected) => {
    expect(outcome(obsHost, input)).toEqual(expected);
  });

  it.each([
    [4455, 4455],
    [65535, 65535],
    [0, refuse(kObsPortText)],
    [4455.5, refuse(kObsPortText)],
    [65536, refuse(kObsPortText)],
    [Number.NaN, refuse(kObsPortText)],
  ])("port %s", (input, expected) => {
    expect(outcome(() => String(obsPort(input)), "")).toEqual(typeof expected === "number" ? String(expected) : expected);
  });
});
