// Reads an ADIF file with the published parser adif-parser-ts and prints
// what it found as JSON. The file is read as one character per byte, since
// ADIF field lengths count bytes; the test turns the values back into bytes.
const fs = require("fs");
const path = require("path");
const { AdifParser } = require(path.join(__dirname, "node_modules", "adif-parser-ts"));

const text = fs.readFileSync(process.argv[2]).toString("latin1");
process.stdout.write(JSON.stringify(AdifParser.parseAdi(text)));
