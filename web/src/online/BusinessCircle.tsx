// The business circle: the latest posts of every company or of the partners, with their images,
// reactions and comments; the chairman publishes (text and images), comments, reacts and deletes
// his own posts. Post and comment text is shown as plain text, and images only from the local
// proxy's circle image paths (readPosts drops every other address).
import { useQueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { socialApi, type CirclePost } from '../api/social';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { useCirclePosts } from './socialQueries';

const MAX_IMAGES = 9;
const MAX_IMAGE_BYTES = 10 * 1024 * 1024;

export function BusinessCircle() {
  const queryClient = useQueryClient();
  const [scope, setScope] = useState<'all' | 'partners'>('all');
  const posts = useCirclePosts(scope);
  const action = useAction();
  const [draft, setDraft] = useState('');
  const [images, setImages] = useState<File[]>([]);
  const reload = () => queryClient.invalidateQueries({ queryKey: ['social', 'circle'] });
  const publish = async (e: FormEvent) => {
    e.preventDefault();
    const content = draft.trim();
    if (!content && images.length === 0) return action.setError('动态正文和图片不能同时为空');
    if (images.length > MAX_IMAGES) return action.setError('每条商务动态最多添加 9 张图片');
    if (images.some((f) => f.size === 0 || f.size > MAX_IMAGE_BYTES)) return action.setError('单张图片不能超过 10MB');
    const done = await action.run(async () => {
      const ids: string[] = [];
      for (const file of images) {
        const id = crypto.randomUUID();
        await socialApi.uploadCircleImage(id, file);
        ids.push(id);
      }
      return socialApi.publishPost(content, ids);
    });
    if (done !== undefined) {
      setDraft('');
      setImages([]);
    }
    await reload();
  };
  return (
    <section className="business-circle" aria-label="商务圈" data-loaded={posts.isSuccess || posts.isError ? 'true' : 'false'}>
      <header>
        <h2>商务圈</h2>
        <div role="tablist">
          <button type="button" role="tab" aria-selected={scope === 'all'} onClick={() => setScope('all')}>
            全服
          </button>
          <button type="button" role="tab" aria-selected={scope === 'partners'} onClick={() => setScope('partners')}>
            商业伙伴
          </button>
        </div>
      </header>
      <form className="circle-composer" aria-label="发布商务动态" onSubmit={publish}>
        <textarea name="content" aria-label="动态正文" maxLength={4000} value={draft} onChange={(e) => setDraft(e.target.value)} />
        <input name="images" type="file" accept="image/png,image/jpeg,image/webp,image/gif" multiple onChange={(e) => setImages([...(e.target.files ?? [])])} />
        <button type="submit" disabled={action.busy}>
          发布
        </button>
      </form>
      <ErrorText text={action.error} />
      <ErrorText text={posts.error?.message ?? ''} />
      {posts.isSuccess && posts.data.posts.length === 0 && <div className="empty">暂无商务动态</div>}
      <ol className="circle-posts">
        {(posts.data?.posts ?? []).map((p) => (
          <CirclePostItem key={p.id} post={p} onChanged={reload} />
        ))}
      </ol>
    </section>
  );
}

function CirclePostItem({ post, onChanged }: { post: CirclePost; onChanged: () => Promise<unknown> }) {
  const action = useAction();
  const [comment, setComment] = useState('');
  const act = async (call: () => Promise<unknown>) => {
    await action.run(call);
    await onChanged();
  };
  const react = (reaction: 'like' | 'dislike') => act(() => socialApi.react('post', post.id, post.myReaction === reaction ? 'none' : reaction));
  return (
    <li className="circle-post" data-post-id={post.id}>
      <div className="author">{post.author}</div>
      <p className="content">{post.content}</p>
      {post.images.length > 0 && (
        <div className="images">
          {post.images.map((src) => (
            <img key={src} src={src} alt="" loading="lazy" referrerPolicy="no-referrer" />
          ))}
        </div>
      )}
      <div className="post-actions">
        <button type="button" aria-pressed={post.myReaction === 'like'} onClick={() => void react('like')}>
          赞 {post.likes}
        </button>
        <button type="button" aria-pressed={post.myReaction === 'dislike'} onClick={() => void react('dislike')}>
          踩 {post.dislikes}
        </button>
        {post.mine && (
          <button type="button" className="secondary" onClick={() => window.confirm('删除这条商务动态？') && void act(() => socialApi.deletePost(post.id))}>
            删除
          </button>
        )}
      </div>
      <ul className="comments">
        {post.comments.map((c) => (
          <li key={c.id}>
            <span className="author">{c.author}</span> <span className="content">{c.content}</span>
          </li>
        ))}
      </ul>
      <form
        className="comment-form"
        onSubmit={(e) => {
          e.preventDefault();
          const text = comment.trim();
          if (!text) return;
          void act(() => socialApi.comment(post.id, text)).then(() => setComment(''));
        }}
      >
        <input name="comment" aria-label="评论" maxLength={2000} value={comment} onChange={(e) => setComment(e.target.value)} />
        <button type="submit" disabled={action.busy}>
          评论
        </button>
      </form>
      <ErrorText text={action.error} />
    </li>
  );
}

