// An error as the API worded it.
export function ErrorText({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className="error-text" role="alert">
      {text}
    </div>
  );
}
