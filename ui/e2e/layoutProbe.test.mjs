// The layout probe on small pages of its own: each fault it names, and the look-alikes it must
// leave alone (an ellipsis, a clamp, a scrolling box, a text on a picture, what lies behind a panel).
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { closeAll, openBlankPage } from "./harness.mjs";
import { findLayoutFaults } from "./layoutProbe.mjs";

after(closeAll);

const base = `<style>
  html, body { margin: 0; height: 100%; overflow: hidden; font: 14px/20px sans-serif; }
  .card { position: absolute; left: 20px; top: 20px; width: 300px; height: 200px; border: 1px solid #888; }
  .at { position: absolute; left: 10px; }
</style>`;

const cases = [
  { name: "texts in their card, one under the other", html: `<div class="card"><p>Один</p><p>Два</p></div>`, want: [] },
  {
    name: "two texts over each other",
    html: `<div class="card"><span class="at" style="top:10px">Первый текст</span><span class="at" style="top:16px">Второй текст</span></div>`,
    want: [/“Первый текст” .* meets .*“Второй текст”/],
  },
  {
    name: "a box drawn over a text",
    html: `<div class="card"><span class="at" style="top:60px">Статус</span><p class="at" style="top:30px;margin:0;width:200px;height:60px;background:#fee">Сообщение</p></div>`,
    want: [/“Сообщение” .* covers .*“Статус”/],
  },
  {
    name: "a text on a bar",
    html: `<div class="card"><div role="progressbar" class="at" style="top:50px;width:200px;height:9px;background:#333"></div><small class="at" style="top:45px">4/9</small></div>`,
    want: [/div.* “” .* meets .*“4\/9”/],
  },
  { name: "two texts that run together", html: `<div class="card"><small>Мод профиля</small><small>Мод · включён</small></div>`, want: [/runs into/] },
  { name: "two texts a space apart", html: `<div class="card"><small>Мод профиля</small> <small>Мод · включён</small></div>`, want: [] },
  {
    name: "a line cut without an ellipsis",
    html: `<div class="card"><div style="width:80px;overflow:hidden;white-space:nowrap">Очень длинное название</div></div>`,
    want: [/is cut across by .*“Очень длинное название” without an ellipsis/],
  },
  {
    name: "a line that ends in an ellipsis, with its tooltip",
    html: `<div class="card"><div title="Очень длинное название" style="width:80px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Очень длинное название</div></div>`,
    want: [],
  },
  {
    name: "a line that ends in an ellipsis, in a button with its tooltip",
    html: `<button class="card" title="Очень длинное название"><b style="display:block;width:80px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Очень длинное название</b></button>`,
    want: [],
  },
  {
    name: "a line that ends in an ellipsis, without a tooltip",
    html: `<div class="card"><div style="width:80px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Очень длинное название</div></div>`,
    want: [/“Очень длинное название” ends in an ellipsis without a tooltip/],
  },
  {
    name: "a line that ends in an ellipsis, with a tooltip of another text",
    html: `<div class="card" title="Название"><div style="width:80px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Очень длинное название</div></div>`,
    want: [/ends in an ellipsis without a tooltip/],
  },
  { name: "a line short enough for its box", html: `<div class="card"><div style="width:200px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Название</div></div>`, want: [] },
  {
    name: "lines cut off at the bottom",
    html: `<div class="card"><div style="height:30px;overflow:hidden">один два три четыре пять шесть семь восемь девять десять одиннадцать двенадцать</div></div>`,
    want: [/is cut down by/],
  },
  {
    name: "lines clamped with an ellipsis",
    html: `<div class="card"><div title="один два три четыре пять шесть семь восемь девять десять одиннадцать двенадцать тринадцать" style="display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;overflow:hidden">один два три четыре пять шесть семь восемь девять десять одиннадцать двенадцать тринадцать</div></div>`,
    want: [],
  },
  {
    name: "lines clamped with an ellipsis, without a tooltip",
    html: `<div class="card"><div style="display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;overflow:hidden">один два три четыре пять шесть семь восемь девять десять одиннадцать двенадцать тринадцать</div></div>`,
    want: [/ends in an ellipsis without a tooltip/],
  },
  { name: "a text with its line breaks kept", html: `<div class="card"><p style="white-space:pre-line">Первая строка\nВторая строка</p></div>`, want: [] },
  {
    name: "a text whose line breaks run together",
    html: `<div class="card"><p>Первая строка\nВторая строка</p></div>`,
    want: [/“Первая строка Вторая строка” runs its line breaks together/],
  },
  { name: "a text that only ends in a line break", html: `<div class="card"><p>Одна строка\n</p></div>`, want: [] },
  {
    name: "lines in a box that scrolls",
    html: `<div class="card" style="overflow:auto"><p style="height:600px">Начало</p><p>Конец</p></div>`,
    want: [],
  },
  {
    name: "a text that leaves its card",
    html: `<div class="card"><span class="at" style="top:190px">Ниже края карточки</span></div>`,
    want: [/“Ниже края карточки” .* sticks out of div\.card/],
  },
  {
    name: "a picture that leaves its button",
    html: `<button class="card" style="background:#222"><img class="at" style="top:-20px;width:40px;height:40px" src="data:image/gif;base64,R0lGODlhAQABAAAAACw="></button>`,
    want: [/img.* “data:image\/gif.*” .* sticks out of button\.card/],
  },
  {
    name: "a text beyond the window's edge",
    html: `<span style="position:absolute;left:1080px;top:10px;white-space:nowrap">За краем окна</span>`,
    want: [/is cut across by the window/],
  },
  { name: "a page taller than the window", html: `<div style="height:2000px">Длинная страница</div>`, want: [/the page scrolls/] },
  {
    name: "a text over a picture",
    html: `<div class="card"><span class="at" style="top:0;width:280px;height:120px;background:url(data:image/gif;base64,R0lGODlhAQABAAAAACw=)"></span><strong class="at" style="top:90px">Заголовок на картинке</strong></div>`,
    want: [],
  },
];

test("the probe names each fault and leaves the look-alikes alone", async () => {
  const page = await openBlankPage();
  for (const { name, html, want } of cases) {
    await page.setContent(`${base}${html}`);
    const faults = await page.evaluate(findLayoutFaults, {});
    assert.equal(faults.length, want.length, `${name}: ${JSON.stringify(faults)}`);
    want.forEach((pattern, i) => assert.match(faults[i], pattern, name));
  }
  await page.context().close();
});

test("what lies behind a panel is left out", async () => {
  const page = await openBlankPage();
  const html = `${base}<div class="card"><p style="margin:0">Под панелью</p></div>
    <div class="panel" style="position:fixed;inset:0;background:#000b"><p style="position:absolute;left:30px;top:22px;margin:0;background:#111">Панель</p></div>`;
  await page.setContent(html);
  assert.equal((await page.evaluate(findLayoutFaults, {})).length, 1, "without the layer the two texts meet");
  assert.deepEqual(await page.evaluate(findLayoutFaults, { layer: ".panel" }), []);
  await page.context().close();
});
