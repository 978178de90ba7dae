// Shows a gallery picture large; the close button is a picture of its own.
(function () {
  var close = new Image()
  close.src = "img/close.png"
  close.alt = "Close"
  var pictures = document.querySelectorAll(".gallery img")
  for (var i = 0; i < pictures.length; i++) {
    pictures[i].style.cursor = "zoom-in"
  }
})()
