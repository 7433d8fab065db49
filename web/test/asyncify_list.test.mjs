// The page's Asyncify only-list (web/asyncify_list.py) holds every function
// that can reach a wait, however it is called (directly, through the table as
// a virtual call, through an exception's invoke_* with a constant or a
// computed function), leaves out those that cannot, and fails the build when
// the page's waits are not where it looks for them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { root } from './paths.mjs';

const script = join(root, 'web/asyncify_list.py');
const python = spawnSync('python3', ['--version']).status === 0 ? 'python3' : null;

// A module as wasm-dis prints it: the clock's two waits, the run above them,
// and callers of every kind.
function module({ withRun = true } = {}) {
  return `(module
 (type $i32_=>_i64 (func (param i32) (result i64)))
 (type $i32_=>_none (func (param i32)))
 (import "a" "A" (func $emscripten_sleep (param i32)))
 (import "a" "b" (func $invoke_vi (param i32 i32)))
 (import "a" "c" (func $legalimport$invoke_vij (param i32 i32 i32 i32)))
 (table $0 6 6 funcref)
 (elem (i32.const 1) $web::PageClock::now_ns\\28\\29 $web::PageClock::wait_until_ns\\28unsigned\\20long\\20long\\29 $draw\\28int\\29 $void\\20std::__2::__func<a\\2c\\20b>::operator\\28\\29\\28\\29)
 (func $web::PageClock::now_ns\\28\\29 (param $0 i32) (result i64)
  (call $emscripten_sleep
   (i32.const 0)
  )
  (i64.const 0)
 )
 (func $web::PageClock::wait_until_ns\\28unsigned\\20long\\20long\\29 (param $0 i32) (param $1 i64)
  (call $emscripten_sleep
   (i32.const 8)
  )
 )
 (func $draw\\28int\\29 (param $0 i32)
  (nop)
 )
 (func $void\\20std::__2::__func<a\\2c\\20b>::operator\\28\\29\\28\\29 (param $0 i32)
  (call $legalimport$invoke_vij
   (i32.const 2)
   (local.get $0)
   (i32.const 0)
   (i32.const 0)
  )
 )
 (func $platform::Machine::poll\\28unsigned\\20int\\29 (param $0 i32)
  (drop
   (call_indirect (type $i32_=>_i64)
    (local.get $0)
    (i32.load
     (local.get $0)
    )
   )
  )
 )
 (func $quiet_loop (param $0 i32)
  (call $invoke_vi
   (i32.const 3)
   (local.get $0)
  )
  (call $draw\\28int\\29
   (local.get $0)
  )
 )
 (func $computed (param $0 i32)
  (call $invoke_vi
   (local.get $0)
   (local.get $0)
  )
 )
 (func $player (param $0 i32)
  (call $platform::Machine::poll\\28unsigned\\20int\\29
   (local.get $0)
  )
 )
${withRun ? ` (func $fenwax_run (param $0 i32)
  (call $player
   (local.get $0)
  )
  (call $quiet_loop
   (local.get $0)
  )
 )
` : ''})
`;
}

function run(wat, page = null) {
  const dir = mkdtempSync(join(tmpdir(), 'fenwax-asyncify-'));
  try {
    writeFileSync(join(dir, 'm.wat'), wat);
    if (page !== null) {
      writeFileSync(join(dir, 'page.wat'), page);
      const r = spawnSync(python, [script, '--check', join(dir, 'm.wat'), join(dir, 'page.wat')],
        { encoding: 'utf8' });
      return { status: r.status, stderr: r.stderr };
    }
    const r = spawnSync(python, [script, join(dir, 'm.wat'), join(dir, 'list.txt')], { encoding: 'utf8' });
    const list = r.status === 0 ? readFileSync(join(dir, 'list.txt'), 'utf8').trim().split('\n') : null;
    return { status: r.status, stderr: r.stderr, list };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the only-list holds the functions that can wait and no others', { skip: !python && 'no python3' }, () => {
  const { status, stderr, list } = run(module());
  assert.equal(status, 0, stderr);
  assert.deepEqual(list, [
    'computed',                 // invoke_vi of a computed function: any (i32) of the table
    'fenwax_run',
    'platform::Machine::poll*', // a virtual call of the clock's type
    'player',
    'void std::__2::__func*',   // invoke_vij of the clock's wait; its name cut before '<'
    'web::PageClock::now_ns*',
    'web::PageClock::wait_until_ns*',
  ]);
  // Left out: quiet_loop invokes draw (a constant) and calls it; draw waits for nothing.
});

test('a page whose waits are not found fails the build', { skip: !python && 'no python3' }, () => {
  const { status, stderr } = run(module({ withRun: false }));
  assert.notEqual(status, 0);
  assert.match(stderr, /fenwax_run/);
});

test('the page linked on the list must have the functions it was found in', { skip: !python && 'no python3' }, () => {
  const plain = module();
  // Names stripped and functions in another order: the same functions.
  const funcs = plain.split('\n (func ').slice(1).map((f, i) => ` (func $${i}${f.slice(f.indexOf(' '))}`);
  const renamed = `${plain.split('\n (func ')[0]}\n${funcs.reverse().join('\n')}`;
  assert.equal(run(plain, renamed).status, 0, run(plain, renamed).stderr);
  // One function fewer (inlined in one link and not in the other): the build fails.
  const inlined = plain.replace(/\n \(func \$draw[^]*?\n \)/, '');
  const r = run(plain, inlined);
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /not the \d+ the only-list was found in/);
});
