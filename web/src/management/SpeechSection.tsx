// Speech: recognition of the chairman's voice, the spoken answers (whether, with which voice and
// service, how a new answer treats the one playing), how voice input is taken and sent, and the
// devices the program listens and speaks on.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useSpeechSettings } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type SaveSpeechSettings, type SpeechSettings } from '../api/settings';
import { voiceApi, type TranscriptionSettings } from '../api/voice';
import { ErrorText } from '../ui/ErrorText';
import { KeyField, SavedField } from '../ui/SavedField';
import { useAction } from '../ui/useAction';
import { useMergedSave } from '../ui/useMergedSave';
import { AudioDevicesChoice } from './AudioDevicesChoice';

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

const transcriptionKey = ['settings', 'transcription'] as const;

export function SpeechSection() {
  return (
    <div className="settings-form">
      <RecognitionSettings />
      <SynthesisSettings />
      <AudioDevicesChoice />
    </div>
  );
}

function RecognitionSettings() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: transcriptionKey, queryFn: ({ signal }) => voiceApi.transcription(signal) });
  const stored = query.data;
  const action = useAction();
  const { save } = useMergedSave<TranscriptionSettings, string>(
    stored,
    (next, apiKey = '') =>
      action.run(() => voiceApi.saveTranscription({ api_key: apiKey, workspace_id: next.workspaceId, model: next.model, endpoint: next.endpoint })),
    (saved) => queryClient.setQueryData(transcriptionKey, saved),
  );
  if (!stored) return <ErrorText text={query.error?.message ?? ''} />;
  return (
    <fieldset className="settings-group" aria-label="语音识别">
      <legend>语音识别</legend>
      <KeyField label="识别 API 密钥" name="transcriptionApiKey" configured={stored.apiKeyConfigured} onSave={(key) => void save({}, key)} />
      <div className="setting-row" data-testid="transcription-key-state">{stored.apiKeyConfigured ? '密钥已配置' : '未配置密钥'}</div>
      <SavedField label="识别工作空间" name="transcriptionWorkspace" stored={stored.workspaceId} onSave={(workspaceId) => void save({ workspaceId })} />
      <SavedField label="识别模型" name="transcriptionModel" stored={stored.model} onSave={(model) => void save({ model })} />
      <SavedField label="识别服务地址" name="transcriptionEndpoint" stored={stored.endpoint} onSave={(endpoint) => void save({ endpoint })} />
      <ErrorText text={action.error} />
    </fieldset>
  );
}

function SynthesisSettings() {
  const queryClient = useQueryClient();
  const query = useSpeechSettings();
  const stored = query.data;
  const action = useAction();
  const merged = useMergedSave<SpeechSettings, string>(
    stored,
    (next, key = '') => action.run(() => settingsApi.saveSpeech(saveOf(next, key))),
    (saved) => queryClient.setQueryData(queryKeys.speech, saved),
  );
  const { save, current } = merged;
  if (!stored || !current) return <ErrorText text={query.error?.message ?? ''} />;
  const text = (label: string, name: string, key: 'workspaceId' | 'model' | 'voice' | 'language' | 'instructions' | 'endpoint') => (
    <SavedField label={label} name={name} stored={stored[key]} onSave={(value) => void save({ [key]: value })} />
  );
  return (
    <fieldset className="settings-group" aria-label="语音播报">
      <legend>语音播报</legend>
      <label className="inline">
        <input type="checkbox" name="speechEnabled" checked={current.enabled} onChange={(e) => void save({ enabled: e.target.checked })} />
        朗读回答
      </label>
      <label>
        播放方式
        <select aria-label="播放方式" value={current.playbackMode} onChange={(e) => void save({ playbackMode: e.target.value })}>
          <option value="interrupt">新回答打断当前播放</option>
          <option value="queue">排队依次播放</option>
        </select>
      </label>
      {text('音色', 'voice', 'voice')}
      <KeyField label="API 密钥" name="speechApiKey" configured={stored.apiKeyConfigured} onSave={(key) => void save({}, key)} />
      <div className="setting-row">{stored.apiKeyConfigured ? '密钥已配置' : '未配置密钥'}</div>
      {text('播报工作空间', 'speechWorkspace', 'workspaceId')}
      {text('播报模型', 'speechModel', 'model')}
      {text('语言', 'speechLanguage', 'language')}
      {text('朗读风格', 'speechInstructions', 'instructions')}
      {text('播报服务地址', 'speechEndpoint', 'endpoint')}
      <label>
        语音输入
        <select aria-label="语音输入" value={current.voiceInputMode} onChange={(e) => void save({ voiceInputMode: e.target.value })}>
          <option value="manual">按住说话</option>
          <option value="always_on">始终聆听</option>
        </select>
      </label>
      <label>
        语音发送
        <select aria-label="语音发送" value={current.voiceSendMode} onChange={(e) => void save({ voiceSendMode: e.target.value })}>
          <option value="queue">排队等待当前工作</option>
          <option value="interrupt">打断当前工作</option>
        </select>
      </label>
      <ErrorText text={action.error} />
    </fieldset>
  );
}
