// The product homepage inside the application: the embedded "orlavanta/" pages, shown whole (the
// homepage is "home.html": the file server answers a folder's "index.html" by a redirect to the
// folder, which it does not list).
// Their links move between those pages inside the frame; nothing is loaded from elsewhere.
export const HOMEPAGE_HASH = '#/orlavanta';

export function Homepage() {
  return (
    <section className="homepage" aria-label="产品主页">
      <a className="homepage-back" href="#/">
        返回工作台
      </a>
      <iframe title="Orlavanta" src="/orlavanta/home.html" />
    </section>
  );
}
