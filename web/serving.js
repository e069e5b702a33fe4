// What the page needs of the host that serves it, and what it says when it
// does not get it: one sentence, in place of a black page.

// The sentence is the page's own (index.html): it must show also when no
// module loads at all.
function showProblem() {
  window.cupidometronProblem?.();
}

export function startFailed(error) {
  showProblem();
  throw error;
}
