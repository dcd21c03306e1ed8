// A greeting by the visitor's time of day, and the page a link points at marked as the current one.
(function () {
  var hour = new Date().getHours();
  var greeting = hour < 11 ? '上午好，董事长。' : hour < 14 ? '中午好，董事长。' : hour < 19 ? '下午好，董事长。' : '晚上好，董事长。';
  var el = document.querySelector('[data-greeting]');
  if (el) el.textContent = greeting;
  var links = document.querySelectorAll('.site-header nav a');
  for (var i = 0; i < links.length; i++) {
    if (links[i].pathname === location.pathname) links[i].setAttribute('aria-current', 'page');
  }
})();
