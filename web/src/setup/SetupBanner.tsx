// The banner of the management screen while the first-run setup is unfinished: it asks for a
// default model for as long as none is saved, and leads back to the setup.
import { useModelSettings } from '../api/queries';
import { ErrorText } from '../ui/ErrorText';
import { DEFAULT_MODEL_MISSING } from './FirstRunSetup';

export function SetupBanner({ onBack }: { onBack: () => void }) {
  const model = useModelSettings();
  const missing = model.data !== undefined && model.data.defaultModel.trim() === '';
  return (
    <div className="setup-banner">
      <ErrorText text={model.error?.message ?? (missing ? DEFAULT_MODEL_MISSING : '')} />
      首次设置尚未完成。
      <button type="button" onClick={onBack}>
        返回设置向导
      </button>
    </div>
  );
}
