// Lists typed as text: entries separated by commas or lines.
export function listFromText(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((s) => s.trim())
    .filter(Boolean);
}
