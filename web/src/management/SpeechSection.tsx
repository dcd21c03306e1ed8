// Speech output: whether answers are read aloud, with which voice, and how a new answer treats the
// one still playing.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useSpeechSettings } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type SaveSpeechSettings, type SpeechSettings } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';

const saveOf = (s: SpeechSettings, apiKey = ''): SaveSpeechSettings => ({
  api_key: apiKey,
  workspace_id: s.workspaceId,
  model: s.model,
  voice: s.voice,
  language: s.language,
  instructions: s.instructions,
  endpoint: s.endpoint,
  enabled: s.enabled,
  playback_mode: s.playbackMode,
  voice_input_mode: s.voiceInputMode,
  voice_send_mode: s.voiceSendMode,
});

export function SpeechSection() {
  const queryClient = useQueryClient();
  const query = useSpeechSettings();
  const stored = query.data;
  const [voice, setVoice] = useState('');
  const [apiKey, setApiKey] = useState('');
  const action = useAction();
  useEffect(() => setVoice(stored?.voice ?? ''), [stored?.voice]);

  if (!stored) return <ErrorText text={query.error?.message ?? ''} />;
  const save = async (change: Partial<SpeechSettings>, key = '') => {
    const saved = await action.run(() => settingsApi.saveSpeech(saveOf({ ...stored, ...change }, key)));
    if (saved) queryClient.setQueryData(queryKeys.speech, saved);
  };
  return (
    <div className="settings-form">
      <label className="inline">
        <input type="checkbox" name="speechEnabled" checked={stored.enabled} onChange={(e) => void save({ enabled: e.target.checked })} />
        朗读回答
      </label>
      <label>
        播放方式
        <select aria-label="播放方式" value={stored.playbackMode} onChange={(e) => void save({ playbackMode: e.target.value })}>
          <option value="interrupt">新回答打断当前播放</option>
          <option value="queue">排队依次播放</option>
        </select>
      </label>
      <label>
        音色 <input name="voice" value={voice} onChange={(e) => setVoice(e.target.value)} onBlur={() => voice !== stored.voice && void save({ voice })} />
      </label>
      <label>
        API 密钥
        <input
          name="speechApiKey"
          type="password"
          autoComplete="off"
          value={apiKey}
          placeholder={stored.apiKeyConfigured ? '已配置，留空保持不变' : ''}
          onChange={(e) => setApiKey(e.target.value)}
          onBlur={() => {
            if (!apiKey) return;
            const key = apiKey;
            setApiKey('');
            void save({}, key);
          }}
        />
      </label>
      <div className="setting-row">{stored.apiKeyConfigured ? '密钥已配置' : '未配置密钥'}</div>
      <ErrorText text={action.error} />
    </div>
  );
}
