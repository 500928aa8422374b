// Times Node.js's built-in URL over every input of the WHATWG URL test data (with their bases)
// and prints one JSON line of urls/s figures. Run by url_bench, which sets them beside its own.
//
// Rates are per second of this process's CPU time (process.cpuUsage, so Node's helper threads
// count too), which keeps them comparable with Google Benchmark's CPU-time figures on a busy
// machine; the wall-clock rate is printed as well.
import { readFileSync } from "node:fs";

const [dataPath = new URL("../tests/data/url/urltestdata.json", import.meta.url)] =
  process.argv.slice(2);
const all = JSON.parse(readFileSync(dataPath, "utf8"))
  .filter((c) => typeof c === "object")
  .filter((c) => c.base === null || URL.canParse(c.base))
  .map((c) => [c.input, c.base ?? undefined]);
// The inputs that parse: without the cost of the exceptions that failures throw.
const parsable = all.filter(([input, base]) => URL.canParse(input, base));

let sink = 0;
function pass(cases) {
  for (const [input, base] of cases) {
    try {
      sink += new URL(input, base).href.length;
    } catch {
      sink += 1;
    }
  }
}

function measure(cases) {
  // Warm up until the JIT has settled, then time whole passes for about two seconds.
  for (let i = 0; i < 200; i++) pass(cases);
  let passes = 0;
  const cpuStart = process.cpuUsage();
  const wallStart = process.hrtime.bigint();
  let wall = 0n;
  while (wall < 2_000_000_000n) {
    pass(cases);
    passes++;
    wall = process.hrtime.bigint() - wallStart;
  }
  const cpu = process.cpuUsage(cpuStart);
  const urls = passes * cases.length;
  return { cpu: urls / ((cpu.user + cpu.system) / 1e6), wall: urls / (Number(wall) / 1e9) };
}

const everything = measure(all);
const parsableOnly = measure(parsable);
console.log(
  JSON.stringify({
    inputs: all.length,
    parsable_inputs: parsable.length,
    urls_per_second: everything.cpu,
    wall_urls_per_second: everything.wall,
    parsable_urls_per_second: parsableOnly.cpu,
    sink,
  }),
);
