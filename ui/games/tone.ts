// The games' two tones: a short tick while a spin runs and a longer one for the winner. Each tone
// has an audio context of its own, closed when the tone ends; a tone that cannot be made is left
// out and the spin goes on.

interface Tone {
  frequency: number;
  // The gain falls from 0.045 to 0.001 over `fall` seconds; the oscillator stops at `stop`.
  fall: number;
  stop: number;
}

const kTick: Tone = { frequency: 620, fall: 0.045, stop: 0.05 };
const kWin: Tone = { frequency: 880, fall: 0.32, stop: 0.34 };

export function playGameTone(win: boolean): void {
  const tone = win ? kWin : kTick;
  let context: AudioContext | undefined;
  try {
    context = new AudioContext();
    const opened = context;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    const now = context.currentTime;
    oscillator.type = "sine";
    oscillator.frequency.value = tone.frequency;
    gain.gain.setValueAtTime(0.045, now);
    gain.gain.exponentialRampToValueAtTime(0.001, now + tone.fall);
    oscillator.connect(gain).connect(context.destination);
    oscillator.onended = () => void opened.close().catch(() => {});
    oscillator.start(now);
    oscillator.stop(now + tone.stop);
  } catch {
    // silence: see above
    context?.close().catch(() => {});
  }
}
