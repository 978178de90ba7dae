// The gallery strip: an award badge written in by script, and the
// lightbox loaded on demand. Paths are relative to the page.
(function () {
  var strip = document.getElementById("strip")
  document.write("<p class=\"award\"><img src=\"img/award.gif\" width=\"48\" height=\"48\" alt=\"Award\"> Book of the year, small press</p>")

  var lightbox = document.createElement("script")
  lightbox.src = "js/lightbox.js"
  strip.appendChild(lightbox)
})()
