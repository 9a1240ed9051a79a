// The audio, video and streaming cards of the media section. Each control edits the dialog's copy
// of its record, which the dialog saves at once; the tests run from the media state so they
// outlive a change of tab.
import { useEffect, useRef } from 'react';
import { applyMicrophonePreset, microphonePresets } from '../../calls/media/micTest';
import { getDefaultAudioSettings, getDefaultVideoSettings, type AudioInputSettings, type AudioSettings, type VideoSettings } from '../../shell/core/mediaSettings';
import { Icon, SettingsCard, SettingsDropdown, SettingsToggle, type DropdownOption } from '../frame/controls';
import { formatNumber, formatTranslation, getCurrentLanguage } from '../../shell/i18n';
import type { SettingsPartProps } from '../tabs';
import { ensureInputDevices, ensureVideoDevices, toggleCameraTest, toggleMicTest, useMediaState } from './mediaTests';
import './media.css';

type Texts = Record<string, string>;
const textsOf = (t: SettingsPartProps['t']) => ({ s: t.settings as Texts, d: (t.desktop ?? {}) as Texts });

function useAudio(props: SettingsPartProps): [AudioSettings, (next: AudioSettings) => void] {
  return [props.audioSettings ?? getDefaultAudioSettings(), props.onAudioSettingsChange ?? (() => {})];
}

function useVideo(props: SettingsPartProps): [VideoSettings, (next: VideoSettings) => void] {
  return [props.videoSettings ?? getDefaultVideoSettings(), props.onVideoSettingsChange ?? (() => {})];
}

const withDefault = (label: string, devices: { deviceId: string; label: string }[]): DropdownOption[] => [
  { value: '', label },
  ...devices.map((d) => ({ value: d.deviceId, label: d.label })),
];

export function Slider({ title, min, max, step, value, onChange, name }: { title: string; min: number; max: number; step: number; value: number; onChange: (v: number) => void; name: string }) {
  return (
    <label className="settings-control settings-slider">
      <span className="settings-control__label">{title}</span>
      <input type="range" min={min} max={max} step={step} value={value} data-slider={name} onChange={(e) => onChange(Number(e.target.value))} />
    </label>
  );
}

const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function AudioInputCard(props: SettingsPartProps) {
  const { s } = textsOf(props.t);
  const [audio, setAudio] = useAudio(props);
  const media = useMediaState();
  useEffect(() => ensureInputDevices(), []);
  const setInput = (part: Partial<AudioInputSettings>) => setAudio({ ...audio, input: { ...audio.input, ...part } });
  const presets: DropdownOption[] = Object.entries(microphonePresets).map(([value, p]) => ({ value, label: `${p.label} - ${p.description}` }));
  const target = props.highlightTargetId;
  return (
    <SettingsCard id="media-audio-input" title={s.audio} description={s.mediaAudioCardDescription} highlighted={target === 'media-audio-input' || target === 'media-audio-processing'}>
      <SettingsDropdown label={s.presets} description={s.mediaPresetsDescription} value="default" options={presets} onChange={(name) => setAudio(applyMicrophonePreset(audio, name))} />
      <SettingsDropdown
        label={s.microphone}
        description={s.mediaMicrophoneDescription}
        value={audio.input.deviceId ?? ''}
        options={withDefault(s.default ?? 'Default', media.inputDevices)}
        onChange={(value) => setInput({ deviceId: value || null })}
        highlighted={target === 'media-audio-input'}
      />
      <div className="settings-mic-test">
        <div className="settings-mic-test__row">
          <span className="settings-control__label">{s.mediaTestMic}</span>
          <button type="button" className="settings-button-secondary" data-mic-test="" onClick={() => void toggleMicTest(audio)}>
            {media.isTestingMic ? s.stop : s.test}
          </button>
        </div>
        <div className="settings-mic-level-track">
          <div className="settings-mic-level" />
        </div>
      </div>
    </SettingsCard>
  );
}

export function AudioProcessingCard(props: SettingsPartProps) {
  const { s, d } = textsOf(props.t);
  const [audio, setAudio] = useAudio(props);
  const input = audio.input;
  const setInput = (part: Partial<AudioInputSettings>) => setAudio({ ...audio, input: { ...input, ...part } });
  const off = s.off ?? 'Off';
  const gain = numberOr(input.gain, 1);
  return (
    <SettingsCard id="media-audio-processing" title={s.mediaProcessingTitle} description={s.mediaProcessingDescription}>
      <SettingsDropdown
        label={s.noiseSuppression}
        value={input.noiseSuppression}
        options={[
          { value: 'off', label: off },
          { value: 'normal', label: s.mediaNoiseSuppressionNormal! },
          { value: 'rnnoise', label: d.noiseRnnoise ?? 'Enhanced (RNNoise)' },
        ]}
        onChange={(v) => setInput({ noiseSuppression: v as AudioInputSettings['noiseSuppression'] })}
        highlighted={props.highlightTargetId === 'media-audio-processing'}
      />
      <SettingsDropdown
        label={s.mediaMicActivation}
        value={input.micActivation}
        options={[
          { value: 'off', label: off },
          { value: 'on', label: s.mediaMicActivationOn! },
        ]}
        onChange={(v) => setInput({ micActivation: v as AudioInputSettings['micActivation'] })}
      />
      <SettingsDropdown
        label={s.autoGainControl}
        value={input.autoGainControl}
        options={[
          { value: 'off', label: off },
          { value: 'on', label: s.mediaAutoGainOn! },
        ]}
        onChange={(v) => setInput({ autoGainControl: v as AudioInputSettings['autoGainControl'] })}
      />
      <SettingsDropdown
        label={s.echoCancellation}
        value={input.echoCancellation}
        options={[
          { value: 'on', label: s.mediaEchoOn! },
          { value: 'off', label: s.mediaEchoOff! },
        ]}
        onChange={(v) => setInput({ echoCancellation: v as AudioInputSettings['echoCancellation'] })}
      />
      <Slider name="gain" title={formatTranslation(s.gainValue, { n: formatNumber(gain, getCurrentLanguage(), { minimumFractionDigits: 1, maximumFractionDigits: 1 }) })} min={0} max={2} step={0.1} value={gain} onChange={(v) => setInput({ gain: v })} />
    </SettingsCard>
  );
}

export function AudioOutputCard(props: SettingsPartProps) {
  const { s } = textsOf(props.t);
  const [audio, setAudio] = useAudio(props);
  const media = useMediaState();
  const volume = numberOr(audio.output.volume, 1);
  return (
    <SettingsCard id="media-audio-output" title={s.mediaOutputTitle} description={s.mediaOutputDescription} highlighted={props.highlightTargetId === 'media-audio-output'}>
      <SettingsDropdown
        label={s.outputDevice}
        value={audio.output.deviceId ?? ''}
        options={withDefault(s.default ?? 'Default', media.outputDevices)}
        onChange={(value) => setAudio({ ...audio, output: { ...audio.output, deviceId: value || null } })}
        highlighted={props.highlightTargetId === 'media-audio-output'}
      />
      <Slider
        name="volume"
        title={`${s.volume}: ${Math.round(volume * 100)}%`}
        min={0}
        max={1}
        step={0.01}
        value={volume}
        onChange={(v) => setAudio({ ...audio, output: { ...audio.output, volume: v } })}
      />
    </SettingsCard>
  );
}

function CameraPreview({ stream }: { stream: MediaStream | null }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = video.current;
    if (!el) return;
    el.srcObject = stream;
    if (stream) void el.play().catch(() => {});
  }, [stream]);
  return <video ref={video} className="mirror-video" muted playsInline autoPlay data-camera-preview="" />;
}

export function VideoCameraCard(props: SettingsPartProps) {
  const { s } = textsOf(props.t);
  const [video, setVideo] = useVideo(props);
  const media = useMediaState();
  useEffect(() => ensureVideoDevices(), []);
  return (
    <SettingsCard id="media-video-camera" title={s.video} description={s.mediaVideoCardDescription} highlighted={props.highlightTargetId === 'media-video-camera'}>
      <SettingsDropdown
        label={s.camera}
        value={video.camera.deviceId ?? ''}
        options={withDefault(s.default ?? 'Default', media.videoDevices)}
        onChange={(value) => setVideo({ ...video, camera: { ...video.camera, deviceId: value || null } })}
        highlighted={props.highlightTargetId === 'media-video-camera'}
      />
      <div className="settings-camera">
        <div className="settings-mic-test__row">
          <span className="settings-control__label">{s.mediaCameraPreview}</span>
          <button type="button" className="settings-button-secondary" data-camera-test="" onClick={() => void toggleCameraTest(video.camera.deviceId)}>
            {media.isTestingCamera ? s.stop : s.test}
          </button>
        </div>
        <div className="settings-camera__frame">
          {media.isTestingCamera ? <CameraPreview stream={media.cameraStream} /> : <Icon name="video-camera-alt" size={40} variant="muted" />}
        </div>
        {media.cameraError && (
          <p className="settings-camera__error" role="alert" data-camera-error="">
            {media.cameraError}
          </p>
        )}
      </div>
    </SettingsCard>
  );
}

export function VideoPlaybackCard(props: SettingsPartProps) {
  const { s } = textsOf(props.t);
  const [video, setVideo] = useVideo(props);
  const { pending, onChange } = props;
  return (
    <SettingsCard id="media-video-playback" title={s.mediaVideoBehaviorTitle} description={s.mediaVideoBehaviorDescription} highlighted={props.highlightTargetId === 'media-video-playback'}>
      <SettingsToggle
        label={s.compressVideoByDefault}
        description={s.mediaCompressVideoDescription}
        checked={video.upload.compressVideoByDefault !== false}
        onChange={(on) => setVideo({ ...video, upload: { ...video.upload, compressVideoByDefault: on } })}
      />
      <SettingsToggle
        label={s.videoInlineFullAutoplay}
        description={s.videoInlineFullAutoplayHint}
        checked={pending.videoInlineFullAutoplay === true}
        onChange={(on) => onChange({ ...pending, videoInlineFullAutoplay: on })}
        highlighted={props.highlightTargetId === 'media-video-playback'}
      />
      <SettingsToggle label={s.gifAutoplay} description={s.gifAutoplayHint} checked={pending.gifAutoplay !== false} onChange={(on) => onChange({ ...pending, gifAutoplay: on })} />
    </SettingsCard>
  );
}

export function StreamingCard(props: SettingsPartProps) {
  const { s } = textsOf(props.t);
  const [video, setVideo] = useVideo(props);
  const highlighted = props.highlightTargetId === 'media-streaming' || props.highlightTargetId === 'media-streaming-hardware';
  return (
    <SettingsCard id="media-streaming" title={s.mediaTabStreaming} description={s.mediaStreamingCardDescription} highlighted={highlighted}>
      <SettingsToggle
        label={s.streamingHardwareAcceleration}
        description={`${s.streamingHardwareAccelerationHint} ${s.streamingHardwareAccelerationRestartHint}`}
        checked={video.streaming.hardwareAcceleration !== false}
        onChange={(on) => setVideo({ ...video, streaming: { ...video.streaming, hardwareAcceleration: on } })}
        highlighted={highlighted}
      />
    </SettingsCard>
  );
}
