// The Android bridge's screen sound: interleaved stereo samples posted by the page play from a
// ring of 24,000 frames; a backlog beyond 12,000 frames is dropped so the sound stays near live.
const RING_FRAMES = 24000;
const MAX_WAITING = 12000;

class AndroidScreenAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.left = new Float32Array(RING_FRAMES);
    this.right = new Float32Array(RING_FRAMES);
    this.readIndex = 0;
    this.writeIndex = 0;
    this.available = 0;
    this.port.onmessage = (event) => this.push(event.data);
  }

  push(samples) {
    if (!samples || typeof samples.length !== 'number') return;
    const frames = Math.floor(samples.length / 2);
    if (this.available + frames > MAX_WAITING) {
      this.readIndex = this.writeIndex;
      this.available = 0;
    }
    for (let i = 0; i < frames; i++) {
      this.left[this.writeIndex] = samples[2 * i];
      this.right[this.writeIndex] = samples[2 * i + 1];
      this.writeIndex = (this.writeIndex + 1) % RING_FRAMES;
    }
    this.available = Math.min(RING_FRAMES, this.available + frames);
  }

  process(_inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output[1] || output[0];
    for (let i = 0; i < left.length; i++) {
      if (this.available > 0) {
        left[i] = this.left[this.readIndex];
        right[i] = this.right[this.readIndex];
        this.readIndex = (this.readIndex + 1) % RING_FRAMES;
        this.available -= 1;
      } else {
        left[i] = 0;
        right[i] = 0;
      }
    }
    return true;
  }
}

registerProcessor('tuvimo-screen-audio', AndroidScreenAudio);
