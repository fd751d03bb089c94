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

A whole formula goes in with one call, add_clauses(clauses), or read(path)
and read_string(text) for DIMACS; limit_conflicts(n), limit_decisions(n), set_terminate()
and Ctrl-C stop a solve, which then returns None (Ctrl-C raises
KeyboardInterrupt); statistics() counts the search.  Solver(search="modern")
simplifies the formula at the first solve (simplify=False does not);
freeze(var) and melt(var) keep a variable from being removed by it.

Literals are nonzero ints in the 32-bit range (INT32_MIN excluded); variable
v is the literal v, its negation -v.  The module is a thin layer over the
solver's C interface, loaded from the shared object _brelmox.so beside this
file; it needs nothing beyond the Python standard library.
"""

import array
import ctypes
import os
import select
import signal
import threading

__all__ = ["Solver", "BrelmoxError", "signature", "__version__"]

__version__ = "0.1"

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1

# Why ipasir_solve returned 0 (brelmox_ipasir_unknown_cause, <brelmox/ipasir.h>).
# Stops and limits (1, 4, 5) make solve() return None.
_MODEL_CHECK_FAILED, _BROKEN = 2, 3

_NATIVE_NAME = "_brelmox.so"


class BrelmoxError(RuntimeError):
    """A failure inside the solver, or a call the solver's state does not allow."""


_library = None
_library_lock = threading.Lock()

_handle_t, _i32, _i64 = ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64
_i32_array = ctypes.POINTER(ctypes.c_int32)
_TERMINATE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_LEARN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, _i32_array)

_SIGNATURES = {
    "ipasir_signature": ([], ctypes.c_char_p),
    "ipasir_init": ([], _handle_t),
    "ipasir_release": ([_handle_t], None),
    "ipasir_add": ([_handle_t, _i32], None),
    "ipasir_assume": ([_handle_t, _i32], None),
    "ipasir_solve": ([_handle_t], ctypes.c_int),
    "ipasir_failed": ([_handle_t, _i32], ctypes.c_int),
    "ipasir_set_terminate": ([_handle_t, ctypes.c_void_p, _TERMINATE], None),
    "ipasir_set_learn": ([_handle_t, ctypes.c_void_p, ctypes.c_int, _LEARN], None),
    "brelmox_ipasir_unknown_cause": ([_handle_t], ctypes.c_int),
    "brelmox_ipasir_last_error": ([_handle_t], ctypes.c_char_p),
    "brelmox_ipasir_interrupt": ([_handle_t], None),
    "brelmox_ipasir_stop": ([_handle_t], None),
    "brelmox_ipasir_limit_conflicts": ([_handle_t, _i64], None),
    "brelmox_ipasir_limit_decisions": ([_handle_t, _i64], None),
    "brelmox_ipasir_add_clauses": ([_handle_t, ctypes.c_void_p, ctypes.c_size_t], ctypes.c_int),
    "brelmox_ipasir_variables": ([_handle_t], _i32),
    "brelmox_ipasir_model": ([_handle_t, _i32_array, _i32], ctypes.c_int),
    "brelmox_ipasir_read_dimacs": ([_handle_t, ctypes.c_char_p], ctypes.c_int),
    "brelmox_ipasir_read_string": (
        [_handle_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p],
        ctypes.c_int,
    ),
    "brelmox_ipasir_statistic": ([_handle_t, ctypes.c_char_p], _i64),
    "brelmox_ipasir_active_variables": ([_handle_t, _i32_array, _i32], _i32),
    "brelmox_ipasir_set_search": ([_handle_t, ctypes.c_char_p], ctypes.c_int),
    "brelmox_ipasir_set_simplify": ([_handle_t, ctypes.c_int], ctypes.c_int),
    "brelmox_ipasir_freeze": ([_handle_t, _i32], ctypes.c_int),
    "brelmox_ipasir_melt": ([_handle_t, _i32], ctypes.c_int),
}


def _missing_native(path, why):
    # From a build folder, the module sits in BUILD/python/brelmox/.
    build = os.path.dirname(os.path.dirname(os.path.dirname(path)))
    if os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        how = "build it with `cmake --build %s --target brelmox_python_native`" % build
    else:
        how = (
            "from a build folder made with CMake, build it with `cmake --build BUILD --target "
            "brelmox_python_native` and put BUILD/python on PYTHONPATH"
        )
    return BrelmoxError(
        "the solver's native library %s cannot be loaded (%s): %s; or install the module with "
        "`pip install ./python` from the source tree" % (path, why, how)
    )


def _native():
    global _library
    with _library_lock:
        if _library is None:
            path = os.path.join(os.path.dirname(os.path.abspath(__file__)), _NATIVE_NAME)
            if not os.path.exists(path):
                raise _missing_native(path, "no such file")
            try:
                lib = ctypes.CDLL(path)
                for name, (args, result) in _SIGNATURES.items():
                    function = getattr(lib, name)
                    function.argtypes = args
                    function.restype = result
            except (OSError, AttributeError) as error:
                raise _missing_native(path, str(error)) from None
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


def _variable(value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("a variable must be an int, not %s" % type(value).__name__)
    if not 0 < value <= _INT32_MAX:
        raise ValueError("invalid variable %d: from 1 to 2**31 - 1" % value)
    return value


def _limit(value):
    if value is None:
        return -1
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("a limit must be an int or None, not %s" % type(value).__name__)
    return max(-1, min(value, 2**63 - 1))


def _clause_array(literals):
    """The literals of one clause, checked, with the closing 0."""
    if type(literals) not in (list, tuple):
        literals = list(literals)
    try:
        clause = array.array("i", literals)
    except (TypeError, OverflowError):
        clause = None
    # True is 1 to array("i"), but no literal.
    if clause is None or 0 in clause or _INT32_MIN in clause or (1 in clause and bool in map(type, literals)):
        for lit in literals:
            _literal(lit)
    clause.append(0)
    return clause


def _pointer(buffer):
    return ctypes.cast(buffer.buffer_info()[0], _i32_array)


class Solver:
    """An incremental SAT solver.

    solve() answers True (satisfiable; model() gives the assignment), False
    (unsatisfiable; core() gives the failed assumptions) or None (stopped by
    interrupt(), the terminate callback or a limit).  Ctrl-C (SIGINT, with
    Python's handler in place) during solve() stops the search at once and
    raises KeyboardInterrupt; the solver stays usable.  (A SIGINT handler of
    the program's own runs at once too; when it raises nothing, solve()
    returns None.)

    A Solver is used by one thread at a time: a call while solve() runs in
    another thread, or from a callback during solve(), raises BrelmoxError
    (close() included), except interrupt(), which any thread may call, and
    statistics(), which a callback may call.  close() (or leaving a with
    block) frees the solver.

    search="classic" (the default) is the specified, reproducible search;
    search="modern" is for answers fast.  Any other name raises ValueError.
    simplify=True (the default) lets the modern search simplify the formula
    at the first solve (failed and equivalent literals, subsumption,
    variable elimination); simplify=False searches it as given.  The
    classic search never simplifies.  Variables that simplification removed
    come back when a later clause or assumption names them; freeze() keeps
    them from being removed at all.
    """

    SEARCHES = ("classic", "modern")

    def __init__(self, search="classic", simplify=True):
        if search not in self.SEARCHES:
            raise ValueError("unknown search %r: classic or modern" % (search,))
        if not isinstance(simplify, bool):
            raise TypeError("simplify must be True or False, not %s" % type(simplify).__name__)
        self._lib = _native()
        self._handle = self._lib.ipasir_init()
        if not self._handle:
            raise MemoryError("no memory for a solver")
        # Held by every call that uses the native solver, solve() for its
        # whole length; never waited for: a busy solver is an error.
        self._busy = threading.Lock()
        # Guards the handle against close() for interrupt(), which does not
        # take _busy.  Reentrant: a signal handler may interrupt() while the
        # same thread is inside close().
        self._handle_lock = threading.RLock()
        self._solving_thread = None
        self._answer = None
        self._assumptions = ()
        self._terminate = None  # the C callbacks, kept alive while installed
        self._learn = None
        self._callback_error = None
        if self._lib.brelmox_ipasir_set_search(self._handle, search.encode()) != 0:
            self.close()
            raise BrelmoxError("the search %r could not be chosen" % search)
        if self._lib.brelmox_ipasir_set_simplify(self._handle, int(simplify)) != 0:
            self.close()
            raise BrelmoxError("the simplification setting could not be taken")

    # -- life cycle

    def close(self):
        """Frees the solver; later calls raise BrelmoxError (close() itself may repeat)."""
        if not self._busy.acquire(blocking=False):
            raise self._busy_error("close")
        try:
            with self._handle_lock:
                handle, self._handle = self._handle, None
                if handle:
                    self._lib.ipasir_release(handle)
        finally:
            self._busy.release()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    def _busy_error(self, call):
        if self._solving_thread == threading.get_ident():
            return BrelmoxError("%s() was called from a callback during solve()" % call)
        return BrelmoxError("%s() was called while solve() runs in another thread" % call)

    def _exclusive(self, call):
        """A context for a call that uses the native solver."""
        if not self._busy.acquire(blocking=False):
            raise self._busy_error(call)
        if not self._handle:
            self._busy.release()
            raise BrelmoxError("the solver is closed")
        return _Release(self._busy)

    def _broken_error(self):
        why = self._lib.brelmox_ipasir_last_error(self._handle).decode(errors="replace")
        return BrelmoxError("the solver failed inside (%s) and can only be closed" % why)

    # -- input

    def add_clause(self, literals):
        """Adds a clause (an iterable of literals) for every later solve.

        Duplicate literals count once, a clause with a literal and its
        negation is dropped, and the empty clause makes every later solve False.
        """
        self._add_literals("add_clause", _clause_array(literals))

    def add_clauses(self, clauses):
        """Adds clauses (an iterable of iterables of literals) in one call.

        As add_clause() for each, and much faster; when a clause is invalid,
        none is added.  Literals are taken as array("i") takes them, so True
        and False count as 1 and 0 (which is invalid).
        """
        flat = array.array("i")
        extend, end = flat.extend, flat.append
        count = 0
        clause = ()
        try:
            for clause in clauses:
                extend(clause)
                end(0)
                count += 1
        except (TypeError, OverflowError):
            _clause_array(clause)  # raises the error of the first bad literal
            raise
        # A 0 inside a clause would cut it in two.
        if flat.count(0) != count:
            raise ValueError("invalid literal 0 in a clause: literals are nonzero")
        self._add_literals("add_clauses", flat)

    def _add_literals(self, call, flat):
        """Hands the literals, 0-terminated clauses, to the solver in one call."""
        if not self._busy.acquire(blocking=False):
            raise self._busy_error(call)
        try:
            if not self._handle:
                raise BrelmoxError("the solver is closed")
            self._answer = None
            address = flat.buffer_info()[0]
            result = self._lib.brelmox_ipasir_add_clauses(self._handle, address, len(flat))
            if result == 1:
                raise ValueError("invalid literal %d: nonzero and within 32 bits" % _INT32_MIN)
            if result != 0:
                raise self._broken_error()
        finally:
            self._busy.release()

    def read(self, path):
        """Reads a DIMACS CNF file (plain, gzip, bzip2, xz or zstd) as the formula.

        Only before any clause, assumption or solve; clauses may follow.
        Raises BrelmoxError with the reader's message for a file that cannot
        be read or is not valid DIMACS.
        """
        encoded = os.fsencode(path)
        with self._exclusive("read"):
            self._raise_for_read(self._lib.brelmox_ipasir_read_dimacs(self._handle, encoded))

    def _raise_for_read(self, result):
        if result == _BROKEN:
            raise self._broken_error()
        if result != 0:
            message = self._lib.brelmox_ipasir_last_error(self._handle)
            raise BrelmoxError(message.decode(errors="replace"))

    def read_string(self, data, name="string"):
        """Reads DIMACS CNF from memory as read() reads a file.

        data is a str (the text) or bytes (the text, or data compressed as a
        file may be); name stands where the reader's messages name the file.
        """
        if isinstance(data, str):
            data = data.encode()
        data = bytes(data)
        with self._exclusive("read_string"):
            result = self._lib.brelmox_ipasir_read_string(self._handle, data, len(data),
                                                          os.fsencode(name))
            self._raise_for_read(result)

    def freeze(self, var):
        """Keeps the variable var (an int, 1 or more) from being removed by simplification.

        The modern search's simplification then neither eliminates it nor
        replaces it by an equivalent literal.  Answers never need it (a
        removed variable comes back when a later clause or assumption names
        it); it spares bringing variables back.  Freezing counts: the
        variable stays frozen until melt() has been called as often.  The
        variables of a solve's assumptions are kept during it anyway.
        Under the classic search it only counts.  Ends the last answer, as
        a clause does.
        """
        var = _variable(var)
        with self._exclusive("freeze"):
            self._answer = None
            if self._lib.brelmox_ipasir_freeze(self._handle, var) != 0:
                raise self._broken_error()

    def melt(self, var):
        """Undoes one freeze(var); raises BrelmoxError when var is not frozen."""
        var = _variable(var)
        with self._exclusive("melt"):
            result = self._lib.brelmox_ipasir_melt(self._handle, var)
            if result == 1:
                raise BrelmoxError("melt(%d): the variable is not frozen" % var)
            if result != 0:
                raise self._broken_error()

    # -- settings

    def limit_conflicts(self, n):
        """Makes each later solve return None after n more conflicts; None or a negative n: no limit."""
        with self._exclusive("limit_conflicts"):
            self._lib.brelmox_ipasir_limit_conflicts(self._handle, _limit(n))

    def limit_decisions(self, n):
        """Makes each later solve return None after n more decisions; None or a negative n: no limit."""
        with self._exclusive("limit_decisions"):
            self._lib.brelmox_ipasir_limit_decisions(self._handle, _limit(n))

    def set_terminate(self, callback):
        """Calls callback() at each decision and conflict of a solve; a true result stops it (None).

        An exception from the callback stops the solve and is raised by
        solve().  None removes the callback.  (Python code at each decision
        slows the search down noticeably.)  While a callback is installed, a
        solve() called in the main thread searches in a helper thread, in
        which the callbacks run.
        """

        def poll(_data):
            if self._callback_error is not None:
                return 1
            try:
                return 1 if callback() else 0
            except BaseException as error:  # noqa: B902 - handed on by solve()
                self._callback_error = error
                return 1

        with self._exclusive("set_terminate"):
            self._terminate = None if callback is None else _TERMINATE(poll)
            self._lib.ipasir_set_terminate(self._handle, None, self._terminate or _TERMINATE())

    def set_learn(self, callback, max_length=_INT32_MAX):
        """Calls callback(clause) with each learned clause of at most max_length literals.

        The clause is a list of literals.  An exception from the callback
        stops the solve and is raised by solve().  None removes the callback.
        """
        if isinstance(max_length, bool) or not isinstance(max_length, int):
            raise TypeError("max_length must be an int")
        max_length = max(0, min(max_length, _INT32_MAX))

        def receive(_data, lits):
            if self._callback_error is not None:
                return
            clause = []
            i = 0
            while lits[i]:
                clause.append(lits[i])
                i += 1
            try:
                callback(clause)
            except BaseException as error:  # noqa: B902 - handed on by solve()
                self._callback_error = error
                self._lib.brelmox_ipasir_stop(self._handle)

        with self._exclusive("set_learn"):
            self._learn = None if callback is None else _LEARN(receive)
            self._lib.ipasir_set_learn(self._handle, None, max_length, self._learn or _LEARN())

    # -- solving

    def solve(self, assumptions=()):
        """Solves under the assumptions (literals true for this solve only).

        Returns True, False or None (stopped by interrupt(), the terminate
        callback or a limit).  Raises BrelmoxError when the solver failed
        inside or a model failed its check, KeyboardInterrupt on Ctrl-C, and
        what a callback raised.
        """
        assumed = [_literal(lit) for lit in assumptions]
        with self._exclusive("solve"):
            handle = self._handle
            self._answer = None
            for lit in assumed:
                self._lib.ipasir_assume(handle, lit)
            self._assumptions = tuple(dict.fromkeys(assumed))
            self._callback_error = None
            answer = self._solve_now(handle)
            error, self._callback_error = self._callback_error, None
            if error is not None:
                raise error
            if answer == 10:
                self._answer = True
            elif answer == 20:
                self._answer = False
            else:
                cause = self._lib.brelmox_ipasir_unknown_cause(handle)
                if cause == _BROKEN:
                    raise self._broken_error()
                if cause == _MODEL_CHECK_FAILED:
                    raise BrelmoxError("the model failed its check: no answer")
            return self._answer

    def _solve_now(self, handle):
        # Python runs its signal handlers in the main thread only, and only
        # between bytecodes, never inside a call into C.  So where Ctrl-C is
        # Python's to handle, a watcher thread learns of SIGINT through
        # Python's wakeup file descriptor and stops the search; the handler
        # then runs as the call returns, and its exception goes on to the
        # caller.
        if threading.current_thread() is not threading.main_thread() or not callable(
            signal.getsignal(signal.SIGINT)
        ):
            return self._solve_in_this_thread(handle)
        watcher = _SigintWatcher.instance(self._lib)
        armed = watcher.arm(handle)
        try:
            # Python callbacks would run in the main thread, and the
            # handler's exception inside them, where ctypes drops it; and
            # without the watcher only a helper thread lets the handler run.
            if armed and not (self._terminate or self._learn):
                return self._solve_in_this_thread(handle)
            return self._solve_in_helper_thread(handle)
        finally:
            if armed:
                watcher.disarm()

    def _solve_in_helper_thread(self, handle):
        # The search runs in a helper thread while the main thread waits,
        # where a signal does reach it.  The wait is on an event of our own:
        # a Thread.join() cut short by an exception may take the thread for
        # ended while it still runs.
        result = []
        done = threading.Event()
        lock = threading.Lock()
        began, cancelled = [], []

        def work():
            try:
                with lock:
                    if cancelled:
                        return
                    began.append(True)
                result.append(self._solve_in_this_thread(handle))
            finally:
                done.set()

        worker = threading.Thread(target=work, name="brelmox solve", daemon=True)
        try:
            worker.start()
            done.wait()
        except BaseException:
            with lock:
                cancelled.append(True)
            # The exception may come before the thread starts, or before
            # its solve begins, which drops earlier stop requests: repeat
            # them until the search has stopped (at its next decision or
            # conflict).  Further signals meanwhile must not leave it
            # running on its own.
            while began and not done.is_set():
                self._lib.brelmox_ipasir_stop(handle)
                try:
                    done.wait(0.01)
                except BaseException:  # noqa: B902 - the first one is raised
                    pass
            raise
        return result[0]

    def _solve_in_this_thread(self, handle):
        self._solving_thread = threading.get_ident()
        try:
            return self._lib.ipasir_solve(handle)
        finally:
            self._solving_thread = None

    # -- answers

    def model(self):
        """After solve() returned True: the literals true in the model, one per variable 1..n."""
        with self._exclusive("model"):
            if self._answer is not True:
                raise BrelmoxError("model() needs the answer True from the last solve")
            variables = self._lib.brelmox_ipasir_variables(self._handle)
            values = array.array("i", bytes(4 * variables))
            self._lib.brelmox_ipasir_model(self._handle, _pointer(values), variables)
            return values.tolist()

    def core(self):
        """After solve() returned False: the failed assumptions, in the order given.

        Empty when the clauses alone are unsatisfiable.
        """
        with self._exclusive("core"):
            if self._answer is not False:
                raise BrelmoxError("core() needs the answer False from the last solve")
            failed = self._lib.ipasir_failed
            return [lit for lit in self._assumptions if failed(self._handle, lit)]

    def statistics(self):
        """The search counters so far: a dict with "decisions", "conflicts" and "restarts".

        Also from a callback during solve().
        """
        if self._solving_thread != threading.get_ident():
            self._exclusive("statistics").release()
        handle = self._handle
        if not handle:
            raise BrelmoxError("the solver is closed")
        names = ("decisions", "conflicts", "restarts")
        return {name: self._lib.brelmox_ipasir_statistic(handle, name.encode()) for name in names}

    def active_variables(self, count):
        """The search's most active variables, at most `count`, best first.

        Variables free at the root (and not removed by the modern search's
        simplification), ranked by the score the search decides by: where
        its conflicts have been lately.  Empty before the first solve.  Also
        from a callback during solve().  ValueError for a negative count.
        """
        if isinstance(count, bool) or not isinstance(count, int):
            raise TypeError("active_variables() takes a whole number, not %r" % (count,))
        if count < 0:
            raise ValueError("active_variables() of a negative count: %d" % count)
        if self._solving_thread != threading.get_ident():
            self._exclusive("active_variables").release()
        handle = self._handle
        if not handle:
            raise BrelmoxError("the solver is closed")
        count = min(count, max(self._lib.brelmox_ipasir_variables(handle), 0))
        out = array.array("i", bytes(4 * max(count, 1)))
        written = self._lib.brelmox_ipasir_active_variables(handle, _pointer(out), count)
        return out[:written].tolist()

    def interrupt(self):
        """Makes the running solve (or the next one) return None; safe from any thread."""
        with self._handle_lock:
            if self._handle:
                self._lib.brelmox_ipasir_interrupt(self._handle)


class _SigintWatcher:
    """Stops the main thread's running solve when SIGINT arrives.

    Python's own signal handler writes the number of each signal to the
    wakeup file descriptor, from whatever thread the signal interrupts;
    while a solve runs in the main thread that descriptor is the write end
    of a pipe whose read end a daemon thread watches.
    """

    _current = None
    _creating = threading.Lock()

    @classmethod
    def instance(cls, lib):
        with cls._creating:
            # A forked child has the object but not its thread.
            if cls._current is None or cls._current._pid != os.getpid():
                cls._current = cls(lib)
            return cls._current

    def __init__(self, lib):
        self._lib = lib
        self._pid = os.getpid()
        self._read, self._write = os.pipe()
        os.set_blocking(self._read, False)
        os.set_blocking(self._write, False)
        self._lock = threading.Lock()
        self._handle = None
        threading.Thread(target=self._watch, name="brelmox SIGINT watcher", daemon=True).start()

    def _watch(self):
        while True:
            select.select([self._read], [], [])
            try:
                numbers = os.read(self._read, 512)
            except BlockingIOError:
                continue  # arm() drained it
            if signal.SIGINT in numbers:
                with self._lock:
                    if self._handle:
                        self._lib.brelmox_ipasir_stop(self._handle)

    def arm(self, handle):
        """Watches for the solve of `handle`; False when the descriptor is taken."""
        previous = signal.set_wakeup_fd(self._write)
        if previous not in (-1, self._write):
            signal.set_wakeup_fd(previous)
            return False
        # Signals of an earlier solve, handled by now, must not stop this one.
        try:
            while os.read(self._read, 512):
                pass
        except BlockingIOError:
            pass
        with self._lock:
            self._handle = handle
        return True

    def disarm(self):
        with self._lock:
            self._handle = None
        signal.set_wakeup_fd(-1)


class _Release:
    """Releases a lock that is already held at the end of a with block."""

    __slots__ = ("_lock",)

    def __init__(self, lock):
        self._lock = lock

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._lock.release()
        return False

    def release(self):
        self._lock.release()
