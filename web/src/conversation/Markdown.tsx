// Model output as Markdown with tables and task lists. Raw HTML stays text and never runs; a link
// whose address is not safe ("javascript:" and the like) is shown as its text only; an image shows
// as its description, so a message never makes the page load anything from elsewhere. A
// "velmar-file:" link opens the file reference view of the conversation it is shown in.
import { useContext, type ComponentPropsWithoutRef } from 'react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { FileLinkContext } from './fileLinkContext';
import { markdownUrl, parseFileLink } from './fileLinks';

function Link({ href, children }: ComponentPropsWithoutRef<'a'>) {
  const openFile = useContext(FileLinkContext);
  const file = href ? parseFileLink(href) : null;
  if (file) {
    if (!openFile) return <span className="md-file-link">{children}</span>;
    return (
      <button
        type="button"
        className="md-file-link"
        title={`${file.path}:${file.line}`}
        data-file-path={file.path}
        onClick={() => openFile(file)}
      >
        {children}
      </button>
    );
  }
  if (!href) return <span className="md-dropped-link">{children}</span>;
  return (
    <a href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

function Image({ src, alt }: ComponentPropsWithoutRef<'img'>) {
  return <span className="md-image-text">{alt || (typeof src === 'string' ? src : '')}</span>;
}

const components = { a: Link, img: Image };
const plugins = [remarkGfm];

export function Markdown({ text }: { text: string }) {
  return (
    <div className="markdown">
      <ReactMarkdown remarkPlugins={plugins} components={components} urlTransform={markdownUrl}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
