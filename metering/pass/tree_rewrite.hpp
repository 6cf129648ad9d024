// The rewriting of a function for the spanning-tree placement, once the counted loops, the tree,
// the potentials and the tallies are chosen.
//
// Both accumulators become function-local running sums (SSA values) written to the thread-local
// accumulators only before every call, invoke and resume, and before every return (followed
// there by the commit). A flush in v writes R + P(v) and leaves R = -P(v). Values that are
// constants at compile time are folded as the sums are built.
//
// A counted loop's sums are R_entry + k * e for the fuel and R_entry ^ (k odd ? e : 0) for the
// signature, for its back edge's change e, with k computed from the induction variable only
// where a sum is needed: past its exits, and at a flush inside it (a loop with rarely run calls
// writes the term of the back edges taken so far there and takes it off the running sum again).
// Past a counted loop the signature's term takes the sum's constant in: (k odd ? e ^ c : c).
#pragma once

namespace zun::metering {

class BlockGraph;
class Potentials;
struct CountedLoops;
struct Runtime;
struct TallyChoice;

void rewrite_tree_placement(const BlockGraph& graph, const CountedLoops& counted,
                            const Potentials& potentials, const TallyChoice& tallies,
                            const Runtime& runtime);

} // namespace zun::metering
