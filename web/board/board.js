// The board page: draws each document the server sends over the event
// stream. Every text from the log is set with textContent (never as
// markup), so a call or memo shows exactly the characters it holds.
"use strict";

const SVG = "http://www.w3.org/2000/svg";
let updates = 0;
let clockSkew = 0; // server seconds minus ours, from the last document
let lastDoc = null;

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function svg(tag, attrs, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
  if (text !== undefined) e.textContent = String(text);
  return e;
}

function setText(id, text) {
  document.getElementById(id).textContent = String(text);
}

function rate(v) {
  return Number(v).toFixed(1);
}

function ago(stamp) {
  if (stamp === undefined || stamp === null || stamp < 0) return "";
  const s = Math.max(0, Math.round(Date.now() / 1000 + clockSkew - stamp));
  if (s < 60) return s + " s ago";
  if (s < 3600) return Math.floor(s / 60) + " min ago";
  const h = Math.floor(s / 3600);
  return h + " h " + Math.floor((s % 3600) / 60) + " min ago";
}

function drawScore(st) {
  setText("total-qsos", st.qsos);
  setText("total-points", st.points);
  setText("total-mults", st.mults);
  setText("total-score", st.score);
  const dupes = document.getElementById("dupes");
  dupes.textContent = st.dupes ? st.dupes + (st.dupes === 1 ? " dupe" : " dupes") +
    " kept in the log, counted in none of the figures" : "";
  dupes.hidden = !st.dupes;
  const body = document.querySelector("#bands tbody");
  const rows = [];
  for (const b of st.bands) {
    const tr = el("tr", b.qsos ? "" : "empty");
    tr.dataset.band = b.band;
    tr.append(el("td", "text", b.band), el("td", "qsos", b.qsos), el("td", "points", b.points),
              el("td", "mults", b.mults));
    rows.push(tr);
  }
  body.replaceChildren(...rows);
}

function rateRow(name, r, cls) {
  const tr = el("tr", cls);
  tr.append(el("td", "text", name), el("td", "last10", rate(r.last10)),
            el("td", "last100", rate(r.last100)), el("td", "last60", r.last60));
  return tr;
}

function drawRates(doc) {
  const rows = [rateRow("Station", doc.station.rates, "station")];
  for (const p of doc.positions) rows.push(rateRow(p.name, p.rates, "position"));
  document.querySelector("#rate-table tbody").replaceChildren(...rows);
}

function drawPositions(doc) {
  const cards = [];
  for (const p of doc.positions) {
    const state = p.online === true ? "online" : p.online === false ? "offline" : "unknown";
    const card = el("div", "pos-card " + state);
    card.dataset.name = p.name;
    const onlineText = state === "online" ? "online" : state === "offline" ? "off" : "";
    card.append(el("div", "name", p.name), el("div", "state", onlineText));
    card.append(el("div", "now", p.band ? p.band + " MHz " + p.mode : "no contact yet"));
    if (p.last) {
      const last = el("div", "last");
      last.append(el("span", "call", p.last.call), document.createTextNode(" " + p.last.time + " "),
                  el("span", "ago", ago(p.last.stamp)));
      last.querySelector(".ago").dataset.stamp = p.last.stamp;
      card.append(last);
    }
    card.append(el("div", "count", p.qsos + " QSOs"));
    cards.push(card);
  }
  document.getElementById("position-list").replaceChildren(...cards);
}

// As the logger's QSO graph: 24 hours from 21, 18 rows of bar, 4 contacts a
// row at scale 2 and 8 at scale 1; a taller bar is cut at the top.
function drawGraph(g) {
  const box = document.getElementById("graph-svg");
  const left = 40, top = 12, height = 180, width = 480;
  const most = g.scale === 2 ? 72 : 144;
  const parts = [];
  for (let i = 1; i <= 4; i++) {
    const label = ((90 - 20 * i) * 2) / g.scale;
    const y = top + height - (label / most) * height;
    parts.push(svg("line", { class: "grid", x1: left, x2: left + width, y1: y, y2: y }));
    parts.push(svg("text", { x: left - 6, y: y + 4, "text-anchor": "end" }, label));
  }
  parts.push(svg("line", { class: "axis", x1: left, x2: left, y1: top, y2: top + height }));
  parts.push(svg("line", { class: "axis", x1: left, x2: left + width, y1: top + height, y2: top + height }));
  const step = width / 24;
  g.hours.forEach((h, k) => {
    const x = left + k * step + step * 0.15;
    const shown = Math.min(h.count, most);
    const bh = (shown / most) * height;
    if (h.count > 0) {
      const bar = svg("rect", { class: "bar" + (g.scale === 1 ? " scale1" : ""), x: x,
                                y: top + height - bh, width: step * 0.7, height: bh });
      bar.dataset.hour = h.hour;
      bar.dataset.count = h.count;
      bar.append(svg("title", {}, h.hour + ":00  " + h.count + " QSOs"));
      parts.push(bar);
      parts.push(svg("text", { class: "count", x: x + step * 0.35, y: top + height - bh - 2,
                               "text-anchor": "middle" }, h.count));
    }
    parts.push(svg("text", { x: x + step * 0.35, y: top + height + 14, "text-anchor": "middle" }, h.hour));
  });
  box.replaceChildren(...parts);
}

function drawMissing(list) {
  const out = [];
  for (const b of list) {
    const div = el("div", "band-missing");
    div.dataset.band = b.band;
    const head = el("div", "head", b.band + " MHz");
    head.append(el("span", "left", b.left + " left"));
    div.append(head);
    const codes = el("div", "codes");
    if (b.left === 0) codes.append(el("span", "all", "all worked"));
    for (const g of b.groups) {
      if (!g.codes.length) continue;
      const grp = el("span", "group");
      grp.append(el("span", "area", g.label), document.createTextNode(g.codes.join(" ") + "  "));
      codes.append(grp);
    }
    div.append(codes);
    out.push(div);
  }
  if (!out.length) out.push(el("div", "none", "no contacts yet"));
  document.getElementById("missing-list").replaceChildren(...out);
}

function drawRecent(list) {
  const rows = [];
  for (const q of list) {
    const tr = el("tr", q.dupe ? "dupe" : q.newMulti ? "new" : "");
    tr.append(el("td", "time", q.time), el("td", "text call", q.call), el("td", "rst", q.rst),
              el("td", "text rcvd", q.rcvd), el("td", "band", q.band), el("td", "text mode", q.mode),
              el("td", "points", q.dupe ? "0 D" : q.points), el("td", "text position", q.position),
              el("td", "memo", q.memo));
    rows.push(tr);
  }
  document.querySelector("#recent-table tbody").replaceChildren(...rows);
}

function draw(doc) {
  lastDoc = doc;
  clockSkew = doc.now - Date.now() / 1000;
  drawScore(doc.station);
  drawRates(doc);
  drawPositions(doc);
  drawGraph(doc.graph);
  drawMissing(doc.missing);
  drawRecent(doc.recent);
  const notice = document.getElementById("notice");
  notice.textContent = doc.notice || "";
  notice.hidden = !doc.notice;
  setText("source", doc.source || "");
  if (doc.positions.length === 1) setText("title", doc.positions[0].name + " — tavo board");
  updates++;
  document.body.dataset.updates = String(updates);
  document.body.dataset.contacts = String(doc.station.contacts);
}

function refreshAges() {
  for (const span of document.querySelectorAll(".ago")) span.textContent = ago(Number(span.dataset.stamp));
}

function setLink(state) {
  const link = document.getElementById("link");
  link.dataset.state = state;
  link.textContent = state === "live" ? "live" : state === "lost" ? "reconnecting" : "connecting";
}

// EventSource reconnects by itself while the server is away; when the
// browser gives a stream up for good, a new one is opened after a pause.
function connect() {
  const source = new EventSource("events");
  source.addEventListener("state", (e) => {
    setLink("live");
    try {
      draw(JSON.parse(e.data));
    } catch (err) {
      console.error(err);
    }
  });
  source.addEventListener("open", () => setLink("live"));
  source.addEventListener("error", () => {
    setLink("lost");
    if (source.readyState === EventSource.CLOSED) {
      source.close();
      setTimeout(connect, 2000);
    }
  });
}

document.addEventListener("DOMContentLoaded", () => {
  connect();
  setInterval(refreshAges, 5000);
});
