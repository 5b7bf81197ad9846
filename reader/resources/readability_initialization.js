// Evaluated in the extraction page's isolated world after the page loaded:
// the extracted article's HTML as text, or null when nothing was found.
(function () {
  var article = new Readability(document.cloneNode(true)).parse();
  return article && typeof article.content === 'string' ? article.content : null;
})();
