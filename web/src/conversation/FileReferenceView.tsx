// The file reference view: the lines around the line a file link names, read from the
// conversation's workspace.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { conversationsApi } from '../api/conversations';
import { workspaceRelativePath, type FileLink } from './fileLinks';

interface FileReferenceViewProps {
  conversationId: string;
  workspacePath: string;
  link: FileLink;
  onClose: () => void;
}

export function FileReferenceView({ conversationId, workspacePath, link, onClose }: FileReferenceViewProps) {
  const path = workspaceRelativePath(link.path, workspacePath);
  const reference = useQuery({
    queryKey: ['file-reference', conversationId, path, link.line],
    queryFn: ({ signal }) => conversationsApi.fileReference(conversationId, path, link.line, signal),
    retry: false,
    gcTime: 0,
  });
  useEffect(() => {
    const closeOnEscape = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', closeOnEscape);
    return () => window.removeEventListener('keydown', closeOnEscape);
  }, [onClose]);
  const requested = useRef<HTMLTableRowElement>(null);
  useEffect(() => {
    requested.current?.scrollIntoView?.({ block: 'center' });
  }, [reference.data]);

  return (
    <div className="file-reference-backdrop" onClick={onClose}>
      <section className="file-reference" role="dialog" aria-label="文件引用" onClick={(e) => e.stopPropagation()}>
        <header>
          <code className="file-reference-path">{reference.data?.path ?? link.path}</code>
          {reference.data && (
            <span className="figures">
              第 {reference.data.requestedLine} 行 / 共 {reference.data.totalLines} 行
            </span>
          )}
          <button type="button" className="secondary" onClick={onClose}>
            关闭
          </button>
        </header>
        {reference.error && (
          <div className="error-text" role="alert">
            {reference.error.message}
          </div>
        )}
        {reference.data && (
          <table className="file-reference-lines">
            <tbody>
              {(reference.data.lines ?? []).map((line) => (
                <tr
                  key={line.number}
                  ref={line.number === reference.data.requestedLine ? requested : undefined}
                  className={line.number === reference.data.requestedLine ? 'requested' : undefined}
                >
                  <td className="line-number">{line.number}</td>
                  <td>
                    <pre>{line.text}</pre>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {reference.data?.truncated && <div className="figures">只显示了部分内容</div>}
      </section>
    </div>
  );
}
