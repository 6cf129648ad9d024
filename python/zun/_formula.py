"""The formula record that read_dimacs and generate return."""

import dataclasses
from typing import List, Optional


@dataclasses.dataclass
class Formula:
    """A formula in conjunctive normal form.

    clauses: each a list of non-zero ints, +v for variable v true and -v for false.
    num_variables: the variables are 1 to num_variables (a DIMACS header may declare more than
    the clauses name; the solver sees them all). seed: the 32 bytes of the challenge seed for a
    generated formula (pass it on as solve(..., seed=formula.seed) to run the challenge that
    `zun solve --seed S --variables ...` runs); None for a formula read from a file.
    """

    clauses: List[List[int]]
    num_variables: int
    seed: Optional[bytes] = None
