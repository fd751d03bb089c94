"""Brelmox, a CDCL SAT solver, for Python programs.

Incremental solving: clauses are kept from solve to solve, assumptions hold
for one solve, and an unsatisfiable answer under assumptions names the
assumptions it rests on::

    import brelmox

    with brelmox.Solver() as solver:
        solver.add_clause([1, 2])
        solver.add_clause([-1, 2])
        solver.solve()                   # True
        solver.model()                   # [-1, 2] or [1, 2]
        solver.solve(assumptions=[-2])   # False
        solver.core()                    # [-2]

Literals are nonzero ints in the 32-bit range (INT32_MIN excluded); variable
v is the literal v, its negation -v.  The module is a thin layer over the
solver's standard C interface, loaded from the shared object beside this
file; it needs nothing beyond the Python standard library.
"""

import ctypes
import os
import threading

__all__ = ["Solver", "BrelmoxError", "signature"]

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1

# Why ipasir_solve returned 0 (brelmox_ipasir_unknown_cause).
_STOPPED, _MODEL_CHECK_FAILED, _BROKEN = 1, 2, 3


class BrelmoxError(RuntimeError):
    """A failure inside the solver, or a call the solver's state does not allow."""


_library = None
_library_lock = threading.Lock()


def _native():
    global _library
    with _library_lock:
        if _library is None:
            path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_brelmox.so")
            lib = ctypes.CDLL(path)
            handle, i32 = ctypes.c_void_p, ctypes.c_int32
            signatures = {
                "ipasir_signature": ([], ctypes.c_char_p),
                "ipasir_init": ([], handle),
                "ipasir_release": ([handle], None),
                "ipasir_add": ([handle, i32], None),
                "ipasir_assume": ([handle, i32], None),
                "ipasir_solve": ([handle], ctypes.c_int),
                "ipasir_val": ([handle, i32], i32),
                "ipasir_failed": ([handle, i32], ctypes.c_int),
                "brelmox_ipasir_interrupt": ([handle], None),
                "brelmox_ipasir_broken": ([handle], ctypes.c_int),
                "brelmox_ipasir_unknown_cause": ([handle], ctypes.c_int),
                "brelmox_ipasir_set_search": ([handle, ctypes.c_char_p], ctypes.c_int),
            }
            for name, (args, result) in signatures.items():
                function = getattr(lib, name)
                function.argtypes = args
                function.restype = result
            _library = lib
        return _library


def signature():
    """The solver's name and version, e.g. "brelmox-0.1"."""
    return _native().ipasir_signature().decode()


def _literal(value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("a literal must be an int, not %s" % type(value).__name__)
    if value == 0 or not _INT32_MIN < value <= _INT32_MAX:
        raise ValueError("invalid literal %d: nonzero and within 32 bits" % value)
    return value


class Solver:
    """An incremental SAT solver.

    solve() answers True (satisfiable; model() gives the assignment), False
    (unsatisfiable; core() gives the failed assumptions) or None (stopped by
    interrupt()).  A Solver is used by one thread at a time; interrupt() may
    be called from any thread.  close() (or leaving a with block) frees it.

    search="classic" (the default) is the specified, reproducible search;
    search="modern" is for answers fast.  Any other name raises ValueError.
    """

    SEARCHES = ("classic", "modern")

    def __init__(self, search="classic"):
        if search not in self.SEARCHES:
            raise ValueError("unknown search %r: classic or modern" % (search,))
        self._lib = _native()
        self._handle = self._lib.ipasir_init()
        if not self._handle:
            raise MemoryError("no memory for a solver")
        if self._lib.brelmox_ipasir_set_search(self._handle, search.encode()) != 0:
            self.close()
            raise BrelmoxError("the search %r could not be chosen" % search)
        self._variables = 0
        self._answer = None
        self._assumptions = ()

    # -- life cycle

    def close(self):
        """Frees the solver; later calls raise BrelmoxError (close() itself may repeat)."""
        handle, self._handle = self._handle, None
        if handle:
            self._lib.ipasir_release(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    def _live(self):
        if not self._handle:
            raise BrelmoxError("the solver is closed")
        return self._handle

    def _check_intact(self):
        if self._lib.brelmox_ipasir_broken(self._handle):
            raise BrelmoxError("the solver failed inside (out of memory?) and can only be closed")

    # -- input

    def add_clause(self, literals):
        """Adds a clause (an iterable of literals) for every later solve.

        Duplicate literals count once, a clause with a literal and its
        negation is dropped, and the empty clause makes every later solve False.
        """
        handle = self._live()
        clause = [_literal(lit) for lit in literals]
        self._answer = None
        add = self._lib.ipasir_add
        for lit in clause:
            add(handle, lit)
        add(handle, 0)
        self._variables = max([self._variables] + [abs(lit) for lit in clause])
        self._check_intact()

    def solve(self, assumptions=()):
        """Solves under the assumptions (literals true for this solve only).

        Returns True, False or None (interrupted).  Raises BrelmoxError when
        the solver failed inside or a model failed its check.
        """
        handle = self._live()
        assumed = [_literal(lit) for lit in assumptions]
        self._answer = None
        for lit in assumed:
            self._lib.ipasir_assume(handle, lit)
        self._variables = max([self._variables] + [abs(lit) for lit in assumed])
        self._assumptions = tuple(dict.fromkeys(assumed))
        answer = self._lib.ipasir_solve(handle)
        if answer == 10:
            self._answer = True
        elif answer == 20:
            self._answer = False
        else:
            cause = self._lib.brelmox_ipasir_unknown_cause(handle)
            if cause == _BROKEN:
                raise BrelmoxError("the solver failed inside (out of memory?) and can only be closed")
            if cause == _MODEL_CHECK_FAILED:
                raise BrelmoxError("the model failed its check: no answer")
        return self._answer

    # -- answers

    def model(self):
        """After solve() returned True: the literals true in the model, one per variable 1..n."""
        handle = self._live()
        if self._answer is not True:
            raise BrelmoxError("model() needs the answer True from the last solve")
        val = self._lib.ipasir_val
        return [val(handle, v) for v in range(1, self._variables + 1)]

    def core(self):
        """After solve() returned False: the failed assumptions, in the order given.

        Empty when the clauses alone are unsatisfiable.
        """
        handle = self._live()
        if self._answer is not False:
            raise BrelmoxError("core() needs the answer False from the last solve")
        failed = self._lib.ipasir_failed
        return [lit for lit in self._assumptions if failed(handle, lit)]

    def interrupt(self):
        """Makes the running solve (or the next one) return None; safe from any thread."""
        handle = self._handle
        if handle:
            self._lib.brelmox_ipasir_interrupt(handle)
