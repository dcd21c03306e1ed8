// The portraits of a chat's speakers.
import { useCompany } from '../api/queries';
import { CHAIRMAN_FALLBACK } from '../appearance';
import { Portrait } from '../ui/Portrait';

export function Avatar({ name, appearance }: { name: string; appearance: string }) {
  return <Portrait appearance={appearance} label={name} />;
}

// The chairman as the company settings show the owner.
export function ChairmanAvatar() {
  const owner = useCompany().data?.owner;
  return <Portrait appearance={owner?.appearance || CHAIRMAN_FALLBACK} />;
}
