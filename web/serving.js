// What the page needs of the host that serves it, and what it says when it
// does not get it: one sentence, in place of a black page.

// The sentence is the page's own (index.html): it must show also when no
// module loads at all.
export function showProblem() {
  window.cupidometronProblem?.();
}

export function startFailed(error) {
  showProblem();
  throw error;
}

// The program's WebAssembly, compiled while it arrives when the host names
// its type, or else from the whole file: some hosts send it as anything.
async function instantiate(imports) {
  const response = await fetch('cupidometron.wasm', { credentials: 'same-origin' });
  if (!response.ok) throw new Error(`cupidometron.wasm: ${response.status}`);
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/wasm') && WebAssembly.instantiateStreaming)
    return WebAssembly.instantiateStreaming(response, imports);
  return WebAssembly.instantiate(await response.arrayBuffer(), imports);
}

// The loader's hook: it takes the instance when it is there.
export function wasmLoading() {
  return {
    instantiateWasm(imports, receive) {
      instantiate(imports).then((result) => receive(result.instance, result.module), showProblem);
      return {};
    },
  };
}
