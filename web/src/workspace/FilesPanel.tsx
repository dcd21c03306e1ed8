// The workspace's files: a folder's entries, a file opened in the editor and saved, new files and
// folders, and deletion. Paths are relative to the workspace.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { projectApi } from '../api/project';
import { queryKeys } from '../api/queryKeys';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';

const parentOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
const join = (folder: string, name: string) => (folder ? `${folder}/${name}` : name);

export function FilesPanel({ workspace }: { workspace: string }) {
  const queryClient = useQueryClient();
  const [folder, setFolder] = useState('');
  const [open, setOpen] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [newName, setNewName] = useState('');
  const action = useAction();
  const listing = useQuery({
    queryKey: queryKeys.projectFile(workspace, folder),
    queryFn: ({ signal }) => projectApi.file(workspace, folder, signal),
  });
  const refresh = () => queryClient.invalidateQueries({ queryKey: queryKeys.projectFile(workspace, folder) });

  const openFile = async (path: string) => {
    const file = await action.run(() => projectApi.file(workspace, path));
    if (!file) return;
    setOpen(path);
    setText(file.preview ?? '');
  };
  const create = async (type: 'file' | 'directory') => {
    const name = newName.trim();
    if (!name) return action.setError('请输入名称');
    if (await action.run(() => projectApi.createFile(workspace, join(folder, name), type, ''))) {
      setNewName('');
      await refresh();
      if (type === 'file') await openFile(join(folder, name));
    }
  };

  return (
    <div className="files-panel" data-folder={folder}>
      <div className="files-tree">
        <div className="files-path">
          <button type="button" className="link" disabled={folder === ''} onClick={() => setFolder(parentOf(folder))}>
            上一级
          </button>
          <code>/{folder}</code>
        </div>
        <ul>
          {(listing.data?.entries ?? []).map((e) => (
            <li key={e.path} data-path={e.path} data-type={e.type}>
              <button type="button" className="link" onClick={() => (e.type === 'directory' ? setFolder(e.path) : void openFile(e.path))}>
                {e.type === 'directory' ? '📁' : '📄'} {e.name}
              </button>
            </li>
          ))}
        </ul>
        <div className="files-new">
          <input name="newFileName" aria-label="新文件名" placeholder="名称" value={newName} onChange={(e) => setNewName(e.target.value)} />
          <button type="button" className="secondary" onClick={() => void create('file')}>
            新建文件
          </button>
          <button type="button" className="secondary" onClick={() => void create('directory')}>
            新建文件夹
          </button>
        </div>
        <ErrorText text={action.error || (listing.error?.message ?? '')} />
      </div>
      {open !== null && (
        <div className="files-editor" data-open-file={open}>
          <code>{open}</code>
          <textarea aria-label="文件内容" value={text} onChange={(e) => setText(e.target.value)} />
          <div className="form-actions">
            <button type="button" onClick={() => void action.run(() => projectApi.saveFile(workspace, open, text))}>
              保存
            </button>
            <button
              type="button"
              className="danger"
              onClick={() =>
                window.confirm(`删除文件「${open}」？此操作不能撤销。`) &&
                void action.run(async () => {
                  await projectApi.deleteFile(workspace, open);
                  setOpen(null);
                  await refresh();
                })
              }
            >
              删除
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
