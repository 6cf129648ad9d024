"""The one proof of unsatisfiability the module gives, the same as the command's: the solver's
clause cleaning (repeated literals removed, tautologies dropped), then unit propagation to a
fixpoint, meet an empty clause.

The solver propagates in whole passes over the clause list; here a queue of assigned literals
and a count of the literals not yet false in each clause do the same work in linear time. Unit
propagation reaches the same fixpoint in any order, and an empty clause in one order is an
empty clause in every order, so the verdict is the solver's.
"""

import operator
from typing import Dict, List, Sequence, Set


def _may_shrink_to_a_unit(literals: Sequence[int], lengths: Sequence[int]) -> bool:
    """Whether a clause may become a unit when its repeats are removed: one whose literals are
    all equal. Tested column by column at C speed when every clause has the same length (the
    common case, and the one large formulas take); otherwise left to the full pass."""
    width = lengths[0]
    if lengths.count(width) != len(lengths):
        return True
    first = literals[0::width]
    alike = -1  # a bit per clause: all columns so far equal the first
    for column in range(1, width):
        equal = bytes(map(operator.eq, first, literals[column::width]))
        alike &= int.from_bytes(equal, "little")
        if not alike:
            return False
    return True


def refuted_by_propagation(literals: Sequence[int], lengths: Sequence[int]) -> bool:
    """True when cleaning and unit propagation derive an empty clause from the formula given
    as its literals, clause after clause, and the length of each clause."""
    if lengths and min(lengths) > 1 and not _may_shrink_to_a_unit(literals, lengths):
        return False  # no unit after cleaning: the first pass changes nothing
    clauses: List[tuple] = []
    start = 0
    for length in lengths:
        clause = tuple(dict.fromkeys(literals[start : start + length]))  # repeats removed
        start += length
        if not clause:
            return True
        if len(set(map(abs, clause))) == len(clause):  # else a literal and its negation
            clauses.append(clause)
    if all(len(clause) > 1 for clause in clauses):
        return False  # nothing to propagate: the first pass changes nothing
    occurrences: Dict[int, List[int]] = {}
    for index, clause in enumerate(clauses):
        for literal in clause:
            occurrences.setdefault(literal, []).append(index)
    true: Set[int] = set()  # the literals made true so far
    queue: List[int] = []
    for clause in clauses:
        if len(clause) == 1:
            (unit,) = clause
            if -unit in true:
                return True
            if unit not in true:
                true.add(unit)
                queue.append(unit)
    not_false = [len(clause) for clause in clauses]
    satisfied = bytearray(len(clauses))
    while queue:
        literal = queue.pop()
        for index in occurrences.get(literal, ()):
            satisfied[index] = 1
        for index in occurrences.get(-literal, ()):
            if satisfied[index]:
                continue
            not_false[index] -= 1
            if not_false[index] > 1:
                continue
            for other in clauses[index]:
                if -other not in true:
                    break
            else:
                return True  # every literal false: the empty clause
            if other not in true:
                true.add(other)
                queue.append(other)
    return False
