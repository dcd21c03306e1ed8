// The microphone the program listens on and the output it speaks on, among the devices the
// computer has; the system's default when none is chosen.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { voiceApi, type AudioDevice, type AudioRouting } from '../api/voice';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { useMergedSave } from '../ui/useMergedSave';

const devicesKey = ['audio', 'devices'] as const;
const routingKey = ['settings', 'audio-routing'] as const;

export function AudioDevicesChoice() {
  const queryClient = useQueryClient();
  const devices = useQuery({ queryKey: devicesKey, queryFn: ({ signal }) => voiceApi.devices(signal) });
  const routing = useQuery({ queryKey: routingKey, queryFn: ({ signal }) => voiceApi.routing(signal) });
  const action = useAction();
  const stored = routing.data;
  const { save, current } = useMergedSave<AudioRouting>(
    stored,
    (next) => action.run(() => voiceApi.saveRouting(next)),
    (saved) => queryClient.setQueryData(routingKey, saved),
  );
  const choice = (label: string, list: AudioDevice[] | null | undefined, value: string, onChange: (id: string) => void) => (
    <label>
      {label}
      <select aria-label={label} value={value} disabled={!stored} onChange={(e) => onChange(e.target.value)}>
        <option value="">系统默认</option>
        {/* A stored device the computer no longer lists stays visible until another is chosen. */}
        {value && !(list ?? []).some((d) => d.id === value) && <option value={value}>{value}（未连接）</option>}
        {(list ?? []).map((d) => (
          <option key={d.id} value={d.id}>
            {d.name || d.id}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <fieldset className="settings-group" aria-label="音频设备">
      <legend>音频设备</legend>
      {choice('麦克风', devices.data?.inputs, current?.listenInputDeviceId ?? '', (id) => void save({ listenInputDeviceId: id }))}
      {choice('播放设备', devices.data?.outputs, current?.speakOutputDeviceId ?? '', (id) => void save({ speakOutputDeviceId: id }))}
      <ErrorText text={action.error || devices.error?.message || routing.error?.message || ''} />
    </fieldset>
  );
}
