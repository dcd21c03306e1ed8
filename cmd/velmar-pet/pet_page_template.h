// The pet window's page: a transparent body and the script that follows the main program. The
// address placeholder is filled in by PetHTML.
#pragma once

#include <string_view>

namespace velmar::pet {

inline constexpr std::string_view kPetPageTemplate = R"PET(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>董事长助理</title>
<style>
html, body { margin: 0; width: 450px; height: 310px; overflow: hidden; background: transparent; }
#pet { position: absolute; right: 16px; bottom: 16px; width: 120px; height: 120px; border-radius: 60px;
       background: rgba(64, 120, 200, 0.9); color: #fff; display: flex; align-items: center;
       justify-content: center; font: 14px sans-serif; cursor: pointer; }
</style>
</head>
<body>
<div id="pet">董事长助理</div>
<script>
const SERVER_URL = "{{SERVER_URL}}";
const pet = document.getElementById("pet");

function reportAreas() {
  const r = pet.getBoundingClientRect();
  const character = [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)];
  const empty = [0, 0, 0, 0];
  callService(0x4E500009, "SetInteractionState", [...empty, ...empty, ...empty, ...empty, ...character]);
}

function callService(id, name, args) {
  const bridge = window.velmarPet;
  if (!bridge) return Promise.resolve(null);
  return bridge.callByID(id, args).catch(() => bridge.callByName(name, args));
}

pet.addEventListener("mousedown", (e) => {
  if (e.button === 0) callService(0x4E500006, "BeginWindowDrag", [e.screenX, e.screenY]);
});
window.addEventListener("mouseup", () => callService(0x4E500007, "EndWindowDrag", []));
pet.addEventListener("contextmenu", (e) => { e.preventDefault(); callService(0x4E500001, "Close", []); });
window.addEventListener("load", () => {
  reportAreas();
  callService(0x4E500003, "TraceInteraction", ["page-loaded", JSON.stringify({server: SERVER_URL})]);
});
</script>
</body>
</html>
)PET";

}  // namespace velmar::pet
