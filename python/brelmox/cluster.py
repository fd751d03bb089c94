"""Cube and conquer on a Dask cluster: the brelmox-cluster program.

    brelmox-cluster solve [--workers N] [--scheduler tcp://HOST:PORT]
                          [--search=NAME] [--depth D] [--solves=once|kept]
                          [--split-conflicts N] [--no-whole] [--no-idle-split]
                          [--no-refresh] [--no-import] [--split-by=active|lookahead]
                          [--share-length N] [--share-glue G] [--model] FILE

The formula is split into cubes by the look-ahead cuber (the one of the
brelmox-cube program, through the solver module's shared object), and the
cubes go to the cluster's workers through the scheduler: a local cluster of
N worker processes, one thread each, unless --scheduler names a running one.  Workers share no files: the clauses travel with the
tasks.  By default (--solves=once) each cube is solved by a solver of its
own, with the cube's literals as unit clauses, so that the modern search
simplifies the formula under the cube as the brelmox program simplifies a
formula it decides once.  With --solves=kept each worker process keeps one
incremental solver for the formula and solves each cube it gets as
assumptions, so that what it learned on one cube helps with the next (the
modern search does not simplify in incremental use).

Beside the cubes, one worker solves the whole formula as the brelmox program
does (unless --no-whole): a cube much harder than the formula then costs no
more than one solve of it, and its answer, SAT or UNSAT, ends the run.  With
--split-conflicts N a cube's solve stops after N conflicts and the cube is
split further by the cuber; its children go to the workers in its place
(the cube counts as refuted once every child is).  When a worker has
nothing to do, the cube that has run longest is split the same way, its
own solve going on beside its children (unless --no-idle-split): the cube
is refuted by its own solve or by all its children, whichever comes first,
and the solves below a refuted cube are stopped.  While cubes of the cuber
still wait to be sent out, one of them that has run so long that it would
outlast them is split the same way.  A cube is split on the
variables that its own solve found most active (--split-by=active, the
default), the look-ahead choosing among them: those that ran out of
conflicts report theirs, and for a running cube a short solve of the same
cube (a probe) finds them first.  With --split-by=lookahead the look-ahead
chooses among its own candidates.

The solves share what they learn: each clause of at most --share-length
literals (default 8; 0: no sharing) that a solve learns goes to the client,
while the solve runs and with its result, and on to the solves started
after it that it holds for.  Learned under assumptions (--solves=kept) or
without a cube, a clause holds for every cube; learned with a cube's
literals as units, for the cubes that contain the cube (those split from
it).  A solve adds the clauses it is given to the formula before it
starts, and while it runs takes in, at its restarts, what the others send
that holds under its cube (through Pub/Sub, unless --no-import): the cubes
sent out first are given nothing, and what the whole formula's solve
learns meanwhile is worth more than what they find on their own.  With
--no-import, while cubes of the cuber still wait, one of them whose solve
was given far fewer clauses than the other solves have learned for it
since is solved afresh instead (unless --no-refresh), given those and what
its stopped solve learned.  The first satisfiable cube ends the run: a Dask Event tells the workers, which interrupt the
solves in progress.  The answer is
printed as the brelmox program prints it (an "s" line, "v" lines with
--model after the model has been checked against every clause) with its exit
codes: 10 satisfiable, 20 unsatisfiable (every cube refuted), 0 no answer;
1 for a misused command line or a scheduler that cannot be reached.

Workers of a remote cluster need this module importable (the same brelmox
package installed, or PYTHONPATH naming it).
"""

import argparse
import array
import asyncio
import collections
import concurrent.futures
import json
import math
import os
import sys
import threading
import time
import uuid

PROGRAM = "brelmox-cluster"
MAX_DEFAULT_WORKERS = 8
CONNECT_TIMEOUT_S = 5
# How long a remote cluster may take to show its first worker.
WORKER_WAIT_S = 60
# How often a worker looks whether another one found a model.
STOP_POLL_S = 0.1
# A cube whose worker was lost this many times over gives up the run.
MAX_RESUBMISSIONS = 3
# The index of the task that solves the whole formula beside the cubes.
WHOLE = -1
# How long the solves still running when the answer is known may take to
# notice the stop and report their times.
FINISH_WAIT_S = 10
ICNF_HEADER = "p inccnf"


class UsageError(Exception):
    """A command line that cannot be followed (exit code 1)."""


class ClusterError(Exception):
    """A cluster that cannot be used: unreachable, without workers (exit code 1)."""


# --------------------------------------------------------------------------
# The command line


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def _positive(text):
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("needs a whole number, not '%s'" % text)
    if count < 1:
        raise argparse.ArgumentTypeError("needs at least 1, not %d" % count)
    return count


def _number_up_to(highest):
    """An argument type: a whole number from 0 to `highest`."""
    def parse(text):
        try:
            number = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError("needs a whole number, not '%s'" % text)
        if not 0 <= number <= highest:
            raise argparse.ArgumentTypeError(
                "needs a number from 0 to %d, not %d" % (highest, number))
        return number
    return parse


_depth = _number_up_to(20)
_share_length = _number_up_to(100)


def default_workers():
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    return max(1, min(cores, MAX_DEFAULT_WORKERS))


def parse_arguments(argv):
    parser = _Parser(prog=PROGRAM, description="Cube and conquer on a Dask cluster.")
    commands = parser.add_subparsers(dest="command", parser_class=_Parser)
    solve = commands.add_parser("solve", help="decide a DIMACS CNF formula")
    solve.add_argument("file", metavar="FILE", help="the formula (DIMACS CNF)")
    solve.add_argument("--workers", type=_positive, metavar="N",
                       help="worker processes of the local cluster (default: the cores, at most %d)"
                       % MAX_DEFAULT_WORKERS)
    solve.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                       help="use the running cluster of this scheduler instead of a local one")
    solve.add_argument("--search", default="modern", metavar="NAME",
                       help="the search of the workers' solvers (default modern)")
    solve.add_argument("--depth", type=_depth, metavar="D",
                       help="decisions per cube at most (default: from the workers' count)")
    solve.add_argument("--model", action="store_true", help="print the model as v lines")
    solve.add_argument("--solves", choices=("once", "kept"), default="once",
                       help="once (default): a solver of its own for each cube, the cube as "
                       "unit clauses, simplified first; kept: one incremental solver per "
                       "worker, the cubes as assumptions, learned clauses kept between them")
    solve.add_argument("--split-conflicts", type=_positive, metavar="N",
                       help="a cube unanswered after N conflicts is split further and its "
                       "children solved in its place (default: no splitting)")
    whole = solve.add_mutually_exclusive_group()
    whole.add_argument("--whole", dest="whole", action="store_true", default=True,
                       help="one worker solves the whole formula beside the cubes, and its "
                       "answer ends the run (the default)")
    whole.add_argument("--no-whole", dest="whole", action="store_false",
                       help="the cubes alone")
    solve.add_argument("--no-idle-split", dest="idle_split", action="store_false",
                       help="never split a cube that is still running (by default the "
                       "cube that has run longest is, when a worker has nothing to do)")
    solve.add_argument("--no-refresh", dest="refresh", action="store_false",
                       help="with --no-import: never stop a running cube to solve it afresh "
                       "(by default a cube is, once the shared clauses that hold under it "
                       "have grown well beyond those its solve was given)")
    solve.add_argument("--split-by", choices=("active", "lookahead"), default="active",
                       help="active (default): a cube is split on the variables its own "
                       "solve found most active, chosen among them by the look-ahead; "
                       "lookahead: by the look-ahead's own candidates")
    solve.add_argument("--no-import", dest="import_clauses", action="store_false",
                       help="a cube's solve takes the clauses other solves learned for it "
                       "at its start only (by default also while it runs, at its restarts)")
    solve.add_argument("--share-length", type=_share_length, default=None, metavar="N",
                       help="learned clauses of at most N literals go from each solve to the "
                       "solves of the cubes they hold under (default %d; 0: none)"
                       % SHARE_LENGTH)
    solve.add_argument("--share-glue", type=_number_up_to(SHARE_GLUE_LENGTH), default=0,
                       metavar="G",
                       help="with sharing, learned clauses of glue at most G (and at most %d "
                       "literals) go to the other solves too (default 0: by length alone; "
                       "the modern search's cube solves)" % SHARE_GLUE_LENGTH)
    solve.add_argument("--timings", metavar="PATH",
                       help="write each cube's answer and times to PATH as JSON")
    args = parser.parse_args(argv)
    if args.command is None:
        raise UsageError("a command is needed: solve")
    if args.scheduler is not None and args.workers is not None:
        raise UsageError("--workers is for the local cluster; --scheduler names a running one")
    if not search_known(args.search):
        raise UsageError("unknown search '%s' for this solver module (classic is always "
                         "there)" % args.search)
    return args


def search_known(name):
    """Whether the solver module offers the search `name`: classic always;
    another one when a solver made with it is accepted."""
    if name == "classic":
        return True
    import brelmox

    try:
        solver = brelmox.Solver(search=name)
    except (TypeError, ValueError, brelmox.BrelmoxError):
        return False
    solver.close()
    return True


# --------------------------------------------------------------------------
# Cubing


class Cubing:
    def __init__(self, variables, clauses, cubes, refuted, cpu_s, wall_s, note):
        self.variables = variables  # of the formula's header
        self.clauses = clauses      # lists of literals
        self.cubes = cubes          # lists of literals
        self.refuted = refuted      # cubes refuted while cubing
        self.cpu_s = cpu_s
        self.wall_s = wall_s
        self.note = note            # what the cuber said on standard error


def default_depth(workers):
    """About eight cubes per worker (64 for 8 workers).  The cubes wait at the
    scheduler and go to whichever worker is free, so many small cubes keep
    every worker busy to the end, where a few large ones leave most of them
    idle behind the longest.  Measured with 7 workers on the cubes beside
    the whole formula's solve: on a multiplier equivalence (UNSAT, 13 s on
    one core) the cubes took 12.8 s in all at depth 4 (16 cubes, the longest
    1.3 s) and 10.1 s at depth 6 (the longest 0.3 s); on a sorting network
    and a magic square (both SAT) no cube of depth 4 was answered within 8 s,
    while at depth 6 nine cubes of the magic square were, the first in 1.1 s,
    and at depth 8 a cube of the sorting network was, in 0.1 s."""
    return max(1, int(math.ceil(math.log2(max(workers, 1)))) + 3)


def parse_icnf(text):
    clauses, cubes = [], []
    lines = iter(text.splitlines())
    if next(lines, "").strip() != ICNF_HEADER:
        raise ClusterError("the cuber wrote no iCNF header")
    for line in lines:
        words = line.split()
        if not words:
            continue
        target = clauses
        if words[0] == "a":
            target, words = cubes, words[1:]
        lits = [int(w) for w in words]
        if not lits or lits[-1] != 0:
            raise ClusterError("the cuber wrote a line without its 0: %s" % line)
        target.append(lits[:-1])
    return clauses, cubes


_cube_library = None


def _cuber():
    """The cuber's C entries in the solver module's shared object."""
    global _cube_library
    if _cube_library is None:
        import ctypes

        import brelmox

        path = os.path.join(os.path.dirname(os.path.abspath(brelmox.__file__)), "_brelmox.so")
        try:
            lib = ctypes.CDLL(path)
            entries = (lib.brelmox_cube_file, lib.brelmox_cube_below, lib.brelmox_cube_solve,
                       lib.brelmox_cube_free)
        except (OSError, AttributeError) as error:
            raise ClusterError("the solver module has no cuber (%s): build it anew" % error)
        cube_file, below, solve, free = entries
        c_int_p, c_longlong_p = ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_longlong)
        cube_file.argtypes = [ctypes.c_char_p, ctypes.c_int, c_longlong_p, ctypes.c_char_p,
                              ctypes.c_size_t]
        cube_file.restype = ctypes.c_void_p
        below.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, c_int_p, ctypes.c_int,
                          ctypes.c_int, c_int_p, ctypes.c_int, c_longlong_p, ctypes.c_char_p,
                          ctypes.c_size_t]
        below.restype = ctypes.c_void_p
        solve.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, c_int_p, ctypes.c_int,
                          ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                          ctypes.c_char_p, ctypes.c_longlong, c_int_p, c_int_p, c_longlong_p,
                          c_int_p, ctypes.c_int, c_int_p, ctypes.c_char_p, ctypes.c_size_t]
        solve.restype = ctypes.c_int
        free.argtypes = [ctypes.c_void_p]
        free.restype = None
        try:
            exchange_new, take, exchange_free, give, imported, glue = (
                lib.brelmox_cube_exchange_new, lib.brelmox_cube_exchange_take,
                lib.brelmox_cube_exchange_free, lib.brelmox_cube_exchange_give,
                lib.brelmox_cube_exchange_imported, lib.brelmox_cube_exchange_glue)
        except AttributeError as error:
            raise ClusterError("the solver module has no cuber (%s): build it anew" % error)
        lib.brelmox_cube_exchange_active.argtypes = [ctypes.c_void_p, c_int_p, ctypes.c_int,
                                                     c_longlong_p]
        lib.brelmox_cube_exchange_active.restype = ctypes.c_int
        glue.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        glue.restype = None
        give.argtypes = [ctypes.c_void_p, c_int_p, ctypes.c_size_t]
        give.restype = ctypes.c_int
        imported.argtypes = [ctypes.c_void_p]
        imported.restype = ctypes.c_longlong
        exchange_new.argtypes = [ctypes.c_int]
        exchange_new.restype = ctypes.c_void_p
        take.argtypes = [ctypes.c_void_p, c_int_p, ctypes.c_size_t]
        take.restype = ctypes.c_size_t
        exchange_free.argtypes = [ctypes.c_void_p]
        exchange_free.restype = None
        _cube_library = lib
    return _cube_library


def _taken_text(lib, text):
    """The text a C entry allocated, freed."""
    import ctypes

    try:
        return ctypes.string_at(text).decode()
    finally:
        lib.brelmox_cube_free(text)


def cubes_below(variables, flat, cube, depth, preferred=()):
    """The cubes that split `cube` further (each `cube` and its new
    decisions), and how many of them cubing refuted.  `flat` is the formula
    as an array("i") of zero-ended clauses.  Given `preferred` variables (a
    solve's most active ones), the look-ahead chooses among them."""
    import ctypes

    lib = _cuber()
    counts = (ctypes.c_longlong * 3)()
    error = ctypes.create_string_buffer(512)
    units = (ctypes.c_int * max(len(cube), 1))(*cube)
    candidates = (ctypes.c_int * max(len(preferred), 1))(*preferred)
    text = lib.brelmox_cube_below(variables, flat.buffer_info()[0], len(flat), units, len(cube),
                                  depth, candidates, len(preferred), counts, error, len(error))
    if not text:
        raise ClusterError(error.value.decode(errors="replace"))
    children = [cube + [int(w) for w in line.split()[1:-1]]
                for line in _taken_text(lib, text).splitlines() if line.startswith("a")]
    return children, counts[1]


def run_cuber(path, depth):
    import ctypes

    lib = _cuber()
    counts = (ctypes.c_longlong * 4)()
    error = ctypes.create_string_buffer(512)
    cpu, start = time.thread_time(), time.monotonic()
    text = lib.brelmox_cube_file(os.fsencode(path), depth, counts, error, len(error))
    cpu, wall = time.thread_time() - cpu, time.monotonic() - start
    if not text:
        raise ClusterError(error.value.decode(errors="replace"))
    clauses, cubes = parse_icnf(_taken_text(lib, text))
    note = "%d cubes, %d refuted, %d look-aheads" % tuple(counts[:3])
    return Cubing(counts[3], clauses, cubes, counts[1], cpu, wall, note)


# --------------------------------------------------------------------------
# The workers' side: one solver per worker process and formula


_worker_lock = threading.Lock()
_worker_solver = {}  # "job", "solver"


def _flat_clauses(clauses):
    flat = array.array("i")
    for lits in clauses:
        flat.extend(lits)
        flat.append(0)
    return flat


def _new_solver(search):
    import brelmox

    if search == "classic":
        return brelmox.Solver()
    return brelmox.Solver(search=search)


def _load_formula(solver, flat):
    clauses, clause = [], []
    for lit in flat:
        if lit == 0:
            clauses.append(clause)
            clause = []
        else:
            clause.append(lit)
    bulk = getattr(solver, "add_clauses", None)
    if bulk is not None:
        bulk(clauses)  # one call into the solver where the module has it
        return
    for clause in clauses:
        solver.add_clause(clause)


def _solver_for(job, flat, search):
    """The worker process's solver for `job`, built on its first cube."""
    if _worker_solver.get("job") != job:
        old = _worker_solver.pop("solver", None)
        if old is not None:
            old.close()
        _worker_solver.clear()
        solver = _new_solver(search)
        _load_formula(solver, flat)
        _worker_solver.update(job=job, solver=solver)
    return _worker_solver["solver"]


def stop_event_name(job, index=None):
    """The Event that stops every solve of `job`, or the one of its cube
    `index` alone (a cube whose answer is no longer needed)."""
    if index is None:
        return "brelmox-stop-" + job
    return "brelmox-stop-%s-%d" % (job, index)


# The most active variables a solve reports when it ends unanswered: what
# the cube may be split on.
ACTIVE_VARIABLES = 32
# The cube's own Event is looked at on every so many polls of the job's.
CUBE_STOP_POLLS = 5


class _EitherEvent:
    """The job's stop Event and the cube's as one: set when either is.  The
    cube's is asked about less often, each look being a call to the
    scheduler."""

    def __init__(self, job_event, cube_event):
        self.job_event = job_event
        self.cube_event = cube_event
        self.polls = 0

    def wait(self, timeout):
        if self.job_event.wait(timeout=timeout):
            return True
        self.polls += 1
        return self.polls % CUBE_STOP_POLLS == 0 and self.cube_event.is_set()

    def is_set(self):
        return self.job_event.is_set() or self.cube_event.is_set()


class _StopWatch:
    """Calls `stop_solve` once the job's stop Event is set, while the solve
    runs: a running solve cannot be cancelled from outside, it is
    interrupted.  Calls `tick` (if given) on every poll meanwhile."""

    def __init__(self, event, stop_solve, tick=None):
        self.event = event
        self.stop_solve = stop_solve
        self.tick = tick
        self.finished = threading.Event()
        self.thread = threading.Thread(target=self._watch, name="brelmox-stop-watch",
                                       daemon=True)

    def _watch(self):
        while not self.finished.is_set():
            try:
                if self.event.wait(timeout=STOP_POLL_S):
                    if not self.finished.is_set():
                        self.stop_solve()
                    return
                if self.tick is not None and not self.finished.is_set():
                    self.tick()
            except Exception:
                return

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        # Not joined: the watcher sees `finished` when its wait for the Event
        # ends, within a poll, and the task's answer need not wait for that
        # (a tenth of a second on each of many short cubes).
        self.finished.set()
        return False


def learned_topic(job):
    """The Pub/Sub topic on which running solves send what they learned."""
    return "brelmox-learned-" + job


class _LearnedClauses:
    """The short clauses a solve learns, for the other solves.  While the
    solve runs, what it learned goes to the client every SHARE_PUBLISH_S
    (through Pub/Sub: a long solve learns for the cubes sent out meanwhile);
    what is left at its end comes back with its result.  The messages also
    tell the solve's most active variables, where it can: the client splits
    a cube that runs long on them.

    Each message is a dict: index (the cube's), under (the literals the
    clauses hold under), clauses (zero-ended ints), active and conflicts
    (the solve's most active variables and its conflicts when they were
    taken; [] and -1 when unknown), sent (when, by time.time()).  A clause
    learned with the cube's literals as root units holds under the cube
    only (the solve leaves root literals out of what it learns); one
    learned under assumptions holds under none, the assumptions being
    decisions.

    Given `incoming` (the worker's Sub of the same topic) and `give`, the
    solve takes in, while it runs, what the other solves send that holds
    under its own cube (see holds_under), sent from `since` on: what was
    sent before reached the client in time to be given to the solve at its
    start."""

    def __init__(self, job, index, under, drain, active_report=None, incoming=None, give=None,
                 since=None):
        self.job = job
        self.index = index
        self.under = list(under)
        self.drain = drain  # returns the clauses learned since its last call
        # Returns the solve's most active variables and its conflicts, as of
        # the last report, and asks for the next.
        self.active_report = active_report
        self.incoming = incoming
        self.give = give  # hands zero-ended clauses, as array("i"), to the solve
        self.since = since
        self.cube = frozenset(under)
        self.offered = 0  # clauses handed to the solve while it ran
        try:
            from distributed import get_worker

            self.worker = get_worker()  # asked in the task's thread
        except (ImportError, ValueError):
            self.worker = None  # outside a worker: all of it with the result
        self.publisher = None
        self.last = time.monotonic()
        self.published = 0  # clauses sent on while the solve ran
        self.lock = threading.Lock()
        self.closed = False
        self.left = array.array("i")
        self.imported = 0  # clauses the solve took in, once it ended

    def tick(self):
        """Hands the solve what came in for it, and sends on what was
        learned since the last message once SHARE_PUBLISH_S has passed
        (called by the stop watcher's thread)."""
        if self.incoming is not None:
            self._take_incoming()
        now = time.monotonic()
        if self.worker is None or now - self.last < SHARE_PUBLISH_S:
            return
        self.last = now
        with self.lock:
            if self.closed:
                return
            clauses = self.drain()
            active, conflicts = self.active_report() if self.active_report else ([], -1)
        if not clauses and not active:
            return
        from distributed import Pub

        if self.publisher is None:
            self.publisher = Pub(learned_topic(self.job), worker=self.worker)
        self.publisher.put({"index": self.index, "under": self.under, "clauses": clauses,
                            "active": active, "conflicts": conflicts, "sent": time.time()})
        self.published += clauses.count(0)

    def _take_incoming(self):
        taken = array.array("i")
        buffer = self.incoming.buffer
        while buffer:
            try:
                message = buffer.popleft()
            except IndexError:
                break
            if (message["index"] != self.index and message.get("sent", 0.0) >= self.since
                    and message["clauses"] and holds_under(message["under"], self.cube)):
                taken.extend(message["clauses"])
        if not taken:
            return
        with self.lock:
            if not self.closed:
                self.give(taken)
                self.offered += taken.count(0)

    def close(self):
        """Takes what is left, at the end of the solve: no tick drains after
        this (the exchange behind `drain` may then be freed)."""
        with self.lock:
            if not self.closed:
                self.closed = True
                self.left = self.drain()

    def rest(self):
        return self.left


def holds_under(under, cube):
    """Whether a clause learned under the literals `under` holds for a solve
    under the literals `cube` (a set): when the formula with `under`
    implies it and `cube` contains `under`."""
    return all(lit in cube for lit in under)


def _incoming(job):
    """The worker process's Sub of what the solves of `job` learn, made on
    its first cube: a Sub is registered with the scheduler, and messages
    sent before that reach no one."""
    from distributed import Sub, get_worker

    if _worker_incoming.get("job") != job:
        _worker_incoming.clear()
        try:
            worker = get_worker()
        except ValueError:
            return None  # outside a worker: nothing comes in
        _worker_incoming.update(job=job, sub=Sub(learned_topic(job), worker=worker))
    return _worker_incoming["sub"]


_worker_incoming = {}  # "job", "sub"


def solve_cube(job, flat, variables, index, cube, search, solves, conflicts, shared=None,
               share_length=0, report_active=False, import_since=None, share_glue=0):
    """A task: solves the formula `flat` (zero-ended clauses over the
    variables 1..`variables`) under `cube`, with a solver of its own
    (`solves` "once") or the worker's kept one ("kept"), stopping after
    `conflicts` conflicts (None: no limit).  The zero-ended clauses `shared`
    (an array("i"), or None) join the formula: what other solves learned
    that holds under the cube (for a kept solver, under every cube).  With
    `share_length` > 0 the clauses the solve learns of at most that many
    literals go to the client (see _LearnedClauses), and with
    `report_active` the solve's most active variables, while it runs (a
    solve of its own only).  With `import_since` (a time.time()) a solve of
    its own takes in, while it runs, what other solves learned under a part
    of its cube from then on.  With `share_glue` > 0 a modern solve of its
    own sends on, too, the clauses of glue at most `share_glue` and at most
    SHARE_GLUE_LENGTH literals.

    Returns a dict: index, status (SAT, UNSAT, LIMIT when the conflicts ran
    out, or STOPPED), model (on SAT), cpu_s and wall_s of the solve, worker
    (its address), active (the solve's most active variables at its end,
    best first, unless it found a model), learned (the short clauses learned
    and not yet sent on, zero-ended, and learned_under, the literals they
    hold under), shared (how many clauses it was given), offered and
    imported (how many it was handed while it ran, and took in).
    """
    from distributed import Event, get_worker

    stop = Event(stop_event_name(job))
    if index != WHOLE:
        stop = _EitherEvent(stop, Event(stop_event_name(job, index)))
    result = {"index": index, "status": "STOPPED", "model": None, "cpu_s": 0.0,
              "wall_s": 0.0, "worker": get_worker().address, "active": [],
              "learned": array.array("i"), "learned_under": [], "published": 0,
              "shared": shared.count(0) if shared else 0, "offered": 0, "imported": 0}
    if stop.is_set():
        return result
    solve_under = _solve_once if solves == "once" else _solve_kept
    with _worker_lock:
        result["began"] = time.time()  # the clock the client's shares with it
        cpu, wall = time.thread_time(), time.monotonic()
        answer, model, result["active"], learned = solve_under(
            job, flat, variables, cube, search, conflicts, stop, index, shared, share_length,
            report_active, import_since, share_glue)
        result["cpu_s"] = time.thread_time() - cpu
        result["wall_s"] = time.monotonic() - wall
    if learned is not None:
        result["learned"] = learned.rest()
        result["learned_under"] = learned.under
        result["published"] = learned.published
        result["offered"] = learned.offered
        result["imported"] = learned.imported
    if answer is True:
        result["status"], result["model"] = "SAT", model
    elif answer is False:
        result["status"] = "UNSAT"
    elif conflicts is not None and not stop.is_set():
        result["status"] = "LIMIT"
    return result


# Ints taken from a solve's exchange of learned clauses at a time: room for
# the longest clause shared, and many more.
EXCHANGE_CHUNK = 1 << 16


def _exchange_drain(lib, exchange):
    """A function that takes the clauses the exchange holds, as array("i")."""
    import ctypes

    buffer = (ctypes.c_int * EXCHANGE_CHUNK)()

    def drain():
        taken = array.array("i")
        while True:
            count = lib.brelmox_cube_exchange_take(exchange, buffer, EXCHANGE_CHUNK)
            if count == 0:
                return taken
            taken.extend(buffer[:count])

    return drain


def _exchange_report(lib, exchange):
    """A function that gives the solve's most active variables and its
    conflicts at its last report, and asks for the next one."""
    import ctypes

    buffer = (ctypes.c_int * ACTIVE_VARIABLES)()
    conflicts = ctypes.c_longlong(-1)

    def report():
        count = lib.brelmox_cube_exchange_active(exchange, buffer, ACTIVE_VARIABLES,
                                                 ctypes.byref(conflicts))
        return list(buffer[:count]), conflicts.value

    return report


def _exchange_give(lib, exchange):
    """A function that hands zero-ended clauses (array("i")) to the solve."""

    def give(clauses):
        address, size = clauses.buffer_info()
        import ctypes

        if lib.brelmox_cube_exchange_give(exchange, ctypes.cast(address, ctypes.POINTER(
                ctypes.c_int)), size) != 0:
            raise MemoryError("no memory for the clauses given to a solve")

    return give


def _solve_once(job, flat, variables, cube, search, conflicts, stop, index=0, shared=None,
                share_length=0, report_active=False, import_since=None, share_glue=0):
    """True and the model, False, or None (stopped or out of conflicts);
    then the search's most active variables unless it found a model, and
    what it learned and reported (None without sharing or reports)."""
    import ctypes

    lib = _cuber()
    flag = ctypes.c_int(0)
    units = (ctypes.c_int * max(len(cube), 1))(*cube)
    model = (ctypes.c_int * max(variables, 1))()
    spent = ctypes.c_longlong(0)
    active = (ctypes.c_int * ACTIVE_VARIABLES)()
    found = ctypes.c_int(0)
    error = ctypes.create_string_buffer(512)
    shared = shared or array.array("i")
    exchange, learned = None, None
    if share_length > 0 or report_active or import_since is not None:
        exchange = lib.brelmox_cube_exchange_new(share_length)
        if not exchange:
            raise MemoryError("no memory for the learned clauses' exchange")
        if share_glue > 0 and share_length > 0:
            lib.brelmox_cube_exchange_glue(exchange, share_glue, SHARE_GLUE_LENGTH)
        incoming = _incoming(job) if import_since is not None else None
        # The cube's literals are root units: what the solve learns holds
        # under the cube.
        learned = _LearnedClauses(job, index, cube, _exchange_drain(lib, exchange),
                                  _exchange_report(lib, exchange) if report_active else None,
                                  incoming, _exchange_give(lib, exchange), import_since)

    def raise_flag():
        flag.value = 1

    try:
        with _StopWatch(stop, raise_flag, learned and learned.tick):
            # ctypes lets go of the interpreter during the call: the watcher runs.
            answer = lib.brelmox_cube_solve(variables, flat.buffer_info()[0], len(flat), units,
                                            len(cube), shared.buffer_info()[0] if shared else None,
                                            len(shared), exchange, search.encode(),
                                            -1 if conflicts is None else conflicts,
                                            ctypes.byref(flag), model, ctypes.byref(spent), active,
                                            ACTIVE_VARIABLES, ctypes.byref(found), error,
                                            len(error))
    finally:
        if learned is not None:
            learned.close()
            learned.imported = lib.brelmox_cube_exchange_imported(exchange)
        if exchange:
            lib.brelmox_cube_exchange_free(exchange)
    if answer < 0:
        raise RuntimeError(error.value.decode(errors="replace"))
    if answer == 10:
        return True, list(model[:variables]), [], learned
    return (False if answer == 20 else None), None, list(active[:found.value]), learned


def _solve_kept(job, flat, variables, cube, search, conflicts, stop, index=0, shared=None,
                share_length=0, report_active=False, import_since=None, share_glue=0):
    solver = _solver_for(job, flat, search)
    if shared:
        # The kept solver answers every cube the worker gets: it takes only
        # clauses that hold under every cube, and each of them once.
        given = _worker_solver.setdefault("shared", set())
        clause = []
        for lit in shared:
            if lit != 0:
                clause.append(lit)
                continue
            key = tuple(sorted(clause))
            if key not in given:
                given.add(key)
                solver.add_clause(clause)
            clause = []
    learned = None
    if share_length > 0:
        # The callback appends in the solve's thread, drain() empties it in
        # the watcher's.
        taken = collections.deque()

        def drain():
            clauses = array.array("i")
            while taken:
                clauses.extend(taken.popleft())
                clauses.append(0)
            return clauses

        # Under assumptions, what the solve learns holds under every cube.
        learned = _LearnedClauses(job, index, [], drain)
        solver.set_learn(taken.append, max_length=share_length)
    else:
        solver.set_learn(None)
    solver.limit_conflicts(conflicts)
    try:
        with _StopWatch(stop, solver.interrupt, learned and learned.tick):
            answer = solver.solve(assumptions=cube)
    finally:
        if learned is not None:
            learned.close()
    if answer is True:
        return answer, solver.model(), [], learned
    return answer, None, solver.active_variables(ACTIVE_VARIABLES), learned


def forget_job(job):
    """Run on every worker at the end: frees the job's solver."""
    with _worker_lock:
        if _worker_solver.get("job") == job:
            _worker_solver.pop("solver").close()
            _worker_solver.clear()
        if _worker_incoming.get("job") == job:
            _worker_incoming.clear()


# --------------------------------------------------------------------------
# The client's side


def _missing_distributed():
    return ClusterError("the Python module 'distributed' is missing: install Debian's "
                        "python3-distributed (and python3-dask), or run %s with a python3 "
                        "that has it" % PROGRAM)


def check_distributed():
    """Fails unless `distributed` can be imported, without importing it (that
    takes a second: it is done beside the cubing, see Connection)."""
    import importlib.util

    if importlib.util.find_spec("distributed") is None:
        raise _missing_distributed()


def import_distributed():
    try:
        import distributed  # noqa: F401
    except ImportError:
        raise _missing_distributed()
    return distributed


def connect(args, workers):
    """A Client of the named scheduler or of a new local cluster."""
    distributed = import_distributed()
    import logging

    for name in ("distributed", "tornado"):
        logging.getLogger(name).setLevel(logging.ERROR)
    if args.scheduler is not None:
        try:
            client = distributed.Client(args.scheduler, timeout=CONNECT_TIMEOUT_S)
        except (OSError, TimeoutError, ValueError) as error:
            raise ClusterError("cannot reach the scheduler at %s: %s" % (args.scheduler, error))
        return client, None
    # Cubes wait at the scheduler until a worker is free, rather than in the
    # queue of a worker that may be stuck on a hard cube.
    import dask

    dask.config.set({"distributed.scheduler.worker-saturation": 1.0})
    # A free port for the dashboard: several local clusters may run at once.
    cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                       dashboard_address=":0",
                                       silence_logs=logging.ERROR)
    return distributed.Client(cluster), cluster


class Connection:
    """Imports `distributed` and connects to the cluster in a thread of its
    own, started before the cubing: both take about a second, and the cuber
    lets go of the interpreter while it works, so the two overlap."""

    def __init__(self, args, workers):
        self.scheduler = args.scheduler
        self.client = self.cluster = None
        self.error = None
        self.thread = threading.Thread(target=self._connect, args=(args, workers),
                                       name="brelmox-connect", daemon=True)
        self.thread.start()

    def _connect(self, args, workers):
        try:
            self.client, self.cluster = connect(args, workers)
        except BaseException as error:  # raised again in the main thread
            self.error = error

    def get(self):
        """The Client and the local cluster (None for a running one), once
        the cluster has a worker; the connection's error is raised here."""
        self.thread.join()
        if self.error is not None:
            raise self.error
        if self.scheduler is not None:
            # Waited for here, not in the thread: a formula refuted while
            # cubing needs no worker.
            try:
                self.client.wait_for_workers(1, timeout=WORKER_WAIT_S)
            except (OSError, TimeoutError) as error:
                raise ClusterError("the scheduler at %s has no worker: %s" % (self.scheduler,
                                                                              error))
        return self.client, self.cluster

    def close(self):
        self.thread.join()
        if self.client is not None:
            self.client.close()
        if self.cluster is not None:
            self.cluster.close()


def dashboard_link(client):
    try:
        services = client.scheduler_info().get("services", {})
    except Exception:
        return None
    if "dashboard" not in services:
        return None
    return client.dashboard_link


class ProgressBar:
    """One line on standard error, redrawn: cubes done of total, answers so
    far, elapsed time.  Silent unless standard error is a terminal."""

    def __init__(self, total, stream=sys.stderr):
        self.total = total
        self.done = self.sat = self.unsat = 0
        self.stream = stream
        self.enabled = stream.isatty()
        self.start = time.monotonic()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._ticker = None

    def __enter__(self):
        if self.enabled:
            self._ticker = threading.Thread(target=self._tick, daemon=True)
            self._ticker.start()
            self.draw()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        if self._ticker is not None:
            self._ticker.join()
        if self.enabled:
            with self._lock:
                self.stream.write("\n")
                self.stream.flush()
        return False

    def _tick(self):
        while not self._stop.wait(1.0):
            self.draw()

    def grow(self, total):
        """Cubes split further: more of them to do."""
        with self._lock:
            self.total = total

    def count(self, status):
        with self._lock:
            self.done += 1
            self.sat += status == "SAT"
            self.unsat += status == "UNSAT"
        self.draw()

    def draw(self):
        if not self.enabled:
            return
        with self._lock:
            width = 30
            filled = width * self.done // max(self.total, 1)
            self.stream.write("\r[%s%s] %d/%d cubes, %d SAT, %d UNSAT, %.1f s " % (
                "#" * filled, "." * (width - filled), self.done, self.total, self.sat,
                self.unsat, time.monotonic() - self.start))
            self.stream.flush()


def check_model(clauses, model):
    """The first clause the model falsifies, or None."""
    true = set(model)
    for lits in clauses:
        if not any(lit in true for lit in lits):
            return lits
    return None


def model_lines(model):
    """The model as the brelmox program prints it: "v" lines of at most 80
    characters, the last ending with " 0"."""
    out, line = [], "v"
    for token in [" %d" % lit for lit in model] + [" 0"]:
        if len(line) + len(token) > 80:
            out.append(line)
            line = "v"
        line += token
    out.append(line)
    return "\n".join(out) + "\n"


# How many more decisions a cube is split by: one that ran out of conflicts,
# or one still running when a worker has nothing else to do.
SPLIT_DEPTH = 2
# The conflicts a child may take, against its parent's: growing, so that a
# hard branch ends in cubes that are solved, not split for ever.
SPLIT_GROWTH = 2
# A running cube is split for an idle worker once it has run this long, and
# when splitting by the look-ahead alone, this many times as long as the
# cubes answered so far on average: the cubes near the end of a balanced run
# are left to finish.  Split by its active variables, a cube is split at
# once: a probe costs a second of a worker that would idle, and on a hard
# branch every split that waits delays the next.
IDLE_SPLIT_FACTOR = 2.0
IDLE_SPLIT_MIN_S = 0.5
# While cubes still wait, a running cube is split on its active variables
# once it has run as long as the waiting cubes will take the workers (their
# count times the mean cube time, over the workers) and this many times the
# mean: by then it would most likely outlast them, the one cube left
# running at the end.  Cube times have a long tail, and a cube that has run
# long tends to run longer still.  Its children start with what it and the
# other solves learned so far, where it started with nothing: on a puzzle
# encoding whose cubes took 0.1 to 2 s, the first cube sent out took 11 s,
# split 9 s in, when the queue had run dry.
OUTLAST_FACTOR = 3.0
# A running cube is solved afresh (its solve stopped, the same cube sent
# out again) once the clauses that hold under it have grown to
# REFRESH_GROWTH times what its solve was given, plus REFRESH_MORE, and it
# has run REFRESH_MIN_S: the cubes sent out first start with nothing, while
# those sent out a second later start with what the whole formula's solve
# learned by then, which is worth more than what the first ones found on
# their own.  The new solve is given what the stopped one learned, too.
# Measured on a puzzle encoding's four hardest cubes (5 to 12 s each, alone):
# stopped after 20,000 conflicts and solved again with the clauses of at
# most 8 literals that 30,000 conflicts of the whole formula's solve and
# their own first solve learned, they took 40 to 55% of the time in all.
REFRESH_GROWTH = 2
REFRESH_MORE = 500
REFRESH_MIN_S = 1.0
# The conflicts of a probe: the short solve of a running cube, for an idle
# worker, whose most active variables the cube is then split on, by
# PROBE_SPLIT_DEPTH more decisions.  Measured on a protocol model's one hard
# cube (as hard as the formula): after 20,000 conflicts its most active
# variables split it into 8 children of which 2 were as hard as the cube
# still; after 50,000 into 8 children each refuted in a third of the time
# at most (splitting them on 4 variables: 16 children, the hardest no
# easier, the total CPU half as much again).  The split cube's own solve
# goes on: stopping it once its children were out (with the whole formula's
# solve beside as the bound) cost more than it saved there, since the
# children took longer together than the rest of their parent's solve.
PROBE_SPLIT_DEPTH = 3
PROBE_CONFLICTS = 50000
# Cubes sent out beyond the free workers: they wait at the scheduler (a
# local cluster's, and the benchmark's, keeps a task there until a worker
# is free) and start as soon as a worker is, without the round trip to this
# program.  Measured on a puzzle encoding with 170 cubes, most of them
# answered in a tenth of a second: sent one per free worker, each worker
# idled 1.2 to 1.5 s of a 11.6 s run between its cubes.
SENT_AHEAD = 2
# How long the client waits for a task to finish before it looks for idle
# workers anyway.
IDLE_POLL_S = 0.25
# A cube whose solve has not reported its active variables this long after
# it could be split is probed instead.
REPORT_WAIT_S = 3.0
# A running cube whose solve reports its active variables is split on them
# for an idle worker once the solve has run this many conflicts.  Measured
# on a protocol model's one hard cube (as hard as the formula, 95 to 120 s
# on one core), with short clauses shared, wall times of 8 workers: 50,000
# conflicts (what a probe runs) 26 and 34 s, 100,000 38 s, 30,000 26 and
# 26 s, 20,000 22 s.  Without the probe no worker repeats the cube's first
# conflicts, and the children start with what the cube learned by then.
REPORT_SPLIT_CONFLICTS = 20000
# Learned clauses of at most this many literals go from each solve to the
# solves that start after it (see SharedClauses; 0: none).  Measured on a
# puzzle encoding's 62 cubes, each solved alone with what 100,000 conflicts
# of the whole formula's solve learned: 80 s in all without them, 76 s with
# its clauses of at most 4 literals (700), 57 s with those of at most 8
# (5,600), 60 s with those of at most 16 (28,000, cut at the literals a
# solve is given).
SHARE_LENGTH = 8
# With --share-glue G, learned clauses of glue at most G go too, up to this
# many literals.  Measured on a puzzle encoding with clauses taken into
# running solves, 8 workers, three runs each: the cluster took 11.6 to
# 13.2 s with --share-glue 2, 11.9 to 13.0 s without, within the machine's
# noise; so it is left off by default.
SHARE_GLUE_LENGTH = 30
# How often a running solve sends on what it learned.
SHARE_PUBLISH_S = 1.0
# A solve takes in what the others sent from this long before it was sent
# out: the client may not have had what was sent last, when it chose the
# clauses given with the cube.
IMPORT_OVERLAP_S = 0.5
# The literals given to one solve at most, the shortest clauses first.
MAX_SHARED_LITERALS = 200000


class SharedClauses:
    """The short clauses the solves learned, by the literals each holds
    under: a solve with a cube's literals as root units learns clauses that
    the formula implies together with the cube, one under assumptions (or
    without a cube) clauses that the formula implies alone.  The clauses
    for a cube are those learned under a part of it: under no literal, or
    under the cube itself or one it was split from.  (Any two cubes of the
    cuber's tree that are not nested contradict each other, so nothing
    learned under one holds under the other.)"""

    def __init__(self):
        self.by_under = {}  # frozenset of literals: set of sorted clause tuples
        self.count = 0

    def add(self, under, flat):
        """Takes the zero-ended clauses `flat`, learned under `under`."""
        clauses = self.by_under.setdefault(frozenset(under), set())
        before = len(clauses)
        clause = []
        for lit in flat:
            if lit != 0:
                clause.append(lit)
            else:
                clauses.add(tuple(sorted(clause)))
                clause = []
        self.count += len(clauses) - before

    def learned_elsewhere(self, cube):
        """How many clauses hold under `cube` that solves of other cubes
        learned: under a smaller part of it (at most: a clause learned under
        two such parts counts twice).  Those learned under the cube itself
        are left out, the ones its own solve sends."""
        lits = frozenset(cube)
        return sum(len(clauses) for under, clauses in self.by_under.items() if under < lits)

    def for_cube(self, cube, everywhere=False):
        """The clauses that hold under `cube` (with `everywhere`: those
        that hold under every cube), as zero-ended array("i"), the shortest
        first, MAX_SHARED_LITERALS at most."""
        lits = frozenset(cube)
        chosen = set()
        for under, clauses in self.by_under.items():
            if (not under) if everywhere else under <= lits:
                chosen |= clauses
        flat = array.array("i")
        for clause in sorted(chosen, key=len):
            if len(flat) + len(clause) + 1 > MAX_SHARED_LITERALS:
                break
            flat.extend(clause)
            flat.append(0)
        return flat


def interleaved(cubes):
    """The indices of `cubes` (in the cuber's order, depth first) in the order
    they are sent out: taken in turn from the branches at every node of the
    tree, so that the first cubes to run lie far apart.  Neighbouring cubes
    share most of their decisions and tend to be alike: on a magic square,
    the first seven cubes of the tree were all satisfiable and each took 5
    to 14 s, while cubes of other branches were answered in 1 to 3 s."""

    def spread(indices, depth):
        if len(indices) <= 1:
            return indices
        ended, branches = [], {}
        for index in indices:
            if len(cubes[index]) <= depth:
                ended.append(index)
            else:
                branches.setdefault(cubes[index][depth], []).append(index)
        parts = ([ended] if ended else []) + [spread(b, depth + 1) for b in branches.values()]
        out = []
        for turn in range(max(len(part) for part in parts)):
            out.extend(part[turn] for part in parts if turn < len(part))
        return out

    return spread(list(range(len(cubes))), 0)


class Conquest:
    """The cubes' tasks on the cluster (and the whole formula's, with
    `whole`), until one is satisfiable, the whole formula is answered, or
    every cube is refuted.

    The cubes form a forest: the cuber's cubes are its roots, and a cube
    split further has its children below it (`parent`).  A cube is split when
    its solve runs out of conflicts (it is then answered by its children
    alone), or, with `idle_split`, when a worker is idle while it still
    runs: its solve goes on, and its children take the idle workers.  A cube
    is refuted when its own solve is, or when every child is; the formula
    when every root is.  Once a cube is refuted the solves below it are of no
    use and are stopped, and a refuted cube's own solve too."""

    def __init__(self, client, cubing, search, whole, solves="once", split_conflicts=None,
                 idle_split=True, split_by="active", share_length=SHARE_LENGTH,
                 refresh=True, import_clauses=True, share_glue=0):
        from distributed import Event

        self.client = client
        self.whole = whole
        self.whole_result = None
        self.whole_refuted = False
        self.cubing = cubing
        self.search = search
        self.solves = solves
        self.split_conflicts = split_conflicts
        self.idle_split = idle_split
        self.split_by = split_by
        self.probes = set()  # cubes solved a while only, for their active variables
        self.share_length = share_length
        self.share_glue = share_glue
        self.shared = SharedClauses()
        self.learned = None  # the Sub of the running solves' messages
        self.reported = {}  # running cube: (its most active variables, its conflicts)
        self.job = uuid.uuid4().hex
        self.stop = Event(stop_event_name(self.job), client=client)
        self.cubes = list(cubing.cubes)
        self.parent = [None] * len(self.cubes)
        self.conflicts = [split_conflicts] * len(self.cubes)  # None: no limit
        self.open_children = {}   # split cube: its children not refuted
        self.children = {}        # split cube: the indices of its children
        self.split_running = set()  # cubes split while their solve went on
        self.split_outlasting = set()  # of those, split while cubes waited
        # Cubes solved afresh: their solve was stopped, their one child is
        # the same cube, given what was learned meanwhile.
        self.refreshed = set()
        self.replaced = set()  # cubes whose solve was stopped for their children
        self.split_last = set()  # the cuber's last cubes, split before they went out
        self.roots = len(self.cubes)
        self.given = {}  # cube: the shared clauses its solve was given, and their ints
        # Solves of their own take in what the others learn while they run.
        self.import_clauses = import_clauses and solves == "once" and share_length > 0
        # A solve that takes in what the others learned since it started has
        # no need to start afresh: on a puzzle encoding the cubes took 65 to
        # 76 CPU s in all with the refreshes, 58 to 72 without (five runs
        # each, on a loaded machine; 75 to 80 s without importing).
        self.refresh = (refresh and solves == "once" and share_length > 0
                        and not self.import_clauses)
        self.refuted_cubes = set()
        self.open_roots = len(self.cubes)
        self.split = 0
        self.refuted_while_splitting = 0
        self.results = {}
        self.futures = []
        self.index_of = {}
        self.running = {}  # cube index: (its open future, when it was submitted)
        self.started = time.monotonic()
        self.started_at = time.time()  # for the solves' start, told by the workers' clocks
        self.submitted_s = {}  # cube index: seconds after the start
        self.running_s = {}  # cube index: running since (seconds after the start)
        self.workers_seen = None  # (when, how many workers the scheduler had)
        self.resubmitted = 0
        self.model = None
        self.failure = None

    def refuted(self):
        """Whether the cubes' answers refute the formula."""
        return self.whole_refuted or (self.failure is None and self.open_roots == 0
                                      and self.model is None)

    def run(self, progress):
        flat = _flat_clauses(self.cubing.clauses)
        self.flat = flat
        if self.share_length > 0 or self._reports():
            from distributed import Sub

            self.learned = Sub(learned_topic(self.job), client=self.client)
        self.formula = self.client.scatter(flat, broadcast=True)
        self.attempts = {index: 0 for index in range(len(self.cubes))}
        self.pending = set()
        if self.whole:
            # First, so that it starts at once on a worker of its own.
            self.attempts[WHOLE] = 0
            self.pending.add(self._submit(WHOLE, 0))
        # The cubes wait here, not at the scheduler: one is sent out when a
        # worker is free, so that none waits in the queue of a worker stuck
        # on a long cube (Dask may give a busy worker a second task), and
        # the cubes run in the order chosen.
        self.queue = collections.deque(interleaved(self.cubes))
        self._send_to_free_workers(progress)
        while self.pending and self._take_some(progress):
            self._take_learned()
            if self.idle_split and not self.queue:
                self._split_for_idle_workers(progress)
            elif self.idle_split and self._reports() and self._roots_waiting():
                self._split_outlasting_cube(progress)
            if self.refresh and self._roots_waiting():
                self._refresh_cubes(progress)
            self._send_to_free_workers(progress)
        self._finish_the_rest()
        try:
            self.client.run(forget_job, self.job)
        except Exception:
            pass
        return self

    def _cube_workers(self):
        """The workers free for cubes: the cluster's, but the one solving
        the whole formula.  Asked of the scheduler at most once a poll."""
        now = time.monotonic()
        if self.workers_seen is None or now - self.workers_seen[0] >= IDLE_POLL_S:
            try:
                self.workers_seen = (now, len(self.client.scheduler_info()["workers"]))
            except Exception:
                if self.workers_seen is None:
                    self.workers_seen = (now, 1)
        workers = self.workers_seen[1]
        if self.whole and self.whole_result is None:
            workers -= 1
        return max(workers, 1)

    def _reports(self):
        """Whether the cubes' solves report their most active variables
        while they run (a solve of its own can)."""
        return self.split_by == "active" and self.idle_split and self.solves == "once"

    def _take_learned(self):
        """Takes in the clauses that running solves sent on."""
        if self.learned is None:
            return
        while self.learned.buffer:
            try:
                message = self.learned.get(timeout=0)
            except (TimeoutError, asyncio.TimeoutError):
                return
            if message["clauses"]:
                self.shared.add(message["under"], message["clauses"])
            if message["active"] and message["index"] != WHOLE:
                self.reported[message["index"]] = (message["active"], message["conflicts"])

    def _send_to_free_workers(self, progress):
        workers = self._cube_workers()
        while self.queue and len(self.running) < workers + SENT_AHEAD:
            index = self.queue.popleft()
            if self._moot(index):  # a cube below a refuted one is not needed
                continue
            if self._split_last_cube(index, workers, progress):
                continue  # its children are first in the queue now
            self.pending.add(self._submit(index, 0))

    def _split_last_cube(self, index, workers, progress):
        """Splits the cuber's cube `index`, about to be sent out, by the
        look-ahead (SPLIT_DEPTH more decisions) when fewer of the cuber's
        cubes than workers wait after it, and there were more of them than
        workers: the last ones sent out end the run, and the smaller they
        are, the less the other workers idle behind them.  On a puzzle
        encoding the last of 64 cubes to go out took 1.8 s while the other
        workers had nothing left after 0.2 s.  Returns whether it did."""
        if (not self.idle_split or self.parent[index] is not None or index in self.children
                or self.roots <= workers):
            return False
        waiting = sum(1 for other in self.queue
                      if self.parent[other] is None and not self._moot(other))
        if waiting >= workers:
            return False
        self._split(index, progress, (), SPLIT_DEPTH)
        self.split_last.add(index)
        return True

    def _take_some(self, progress):
        """Takes in the tasks finished within a poll (perhaps none); False
        once the run is over."""
        from distributed import wait

        try:
            done, _ = wait(list(self.pending), timeout=IDLE_POLL_S, return_when="FIRST_COMPLETED")
        except (TimeoutError, asyncio.TimeoutError):
            return True
        except concurrent.futures.CancelledError:
            # wait() gives up as soon as one of the tasks is cancelled (its
            # copy of the formula went with a lost worker): those are taken
            # in like finished ones, and _take sends them again.
            done = [future for future in self.pending if future.cancelled()]
        for future in done:
            self.pending.discard(future)
            if not self._take(future, progress):
                return False
        return True

    def _take(self, future, progress):
        """Takes in a finished task; False once the run is over."""
        index = self.index_of[future.key]
        if self.running.get(index, (None,))[0] is future:
            del self.running[index]
        try:
            result = future.result()
        except Exception as error:
            if index != WHOLE and self._moot(index):
                return True
            # A lost worker: Dask moves its cubes to other workers, but
            # gives up on a cube whose workers died too often, and a cube
            # whose copy of the formula went with the worker is cancelled.
            # Either is sent again under a new key.
            return self._resubmit(index, "failed with %s" % type(error).__name__)
        if index == WHOLE:
            return self._take_whole(result)
        self.results[index] = result
        if self.share_length > 0 and result.get("learned"):
            self.shared.add(result["learned_under"], result["learned"])
        status = result["status"]
        if status == "SAT":
            # A model of the formula, whatever became of the cubes above.
            progress.count(status)
            self.model = self._full_model(result["model"])
            return False
        if self._moot(index):
            return True  # stopped, or answered after the cubes above it
        if status == "STOPPED" and index in self.replaced:
            return True  # its children answer for it
        if status == "STOPPED" and not self.stop.is_set():
            # An interrupt meant for the cube before it on a worker's kept
            # solver (a cube stopped as useless) can stop the next solve:
            # the cube is sent again.
            return self._resubmit(index, "was stopped without a reason")
        if status == "LIMIT":
            if index in self.children:
                # Split while running: its children answer for it now.
                progress.count(status)
                return True
            self._split(index, progress, result.get("active") or ())
        progress.count(status)
        if status == "UNSAT":
            self._refute(index)
        return self.open_roots > 0  # else every cube is refuted

    def _resubmit(self, index, why):
        """Sends the task of `index` again; False (the run fails) after too
        many attempts."""
        self.attempts[index] += 1
        if self.attempts[index] > MAX_RESUBMISSIONS:
            self.failure = "cube %d %s %d times" % (index, why, self.attempts[index])
            return False
        if self.formula.status != "finished":
            self.formula = self.client.scatter(self.flat, broadcast=True)
        self.resubmitted += 1
        self.pending.add(self._submit(index, self.attempts[index]))
        return True

    def _take_whole(self, result):
        if result["status"] == "STOPPED" and not self.stop.is_set():
            return self._resubmit(WHOLE, "was stopped without a reason")
        self.whole_result = result
        if result["status"] == "SAT":
            self.model = self._full_model(result["model"])
            return False
        if result["status"] == "UNSAT":
            # The empty cube refuted refutes every cube.
            self.whole_refuted = True
            return False
        return True

    def _moot(self, index):
        """Whether the cube or one above it is refuted."""
        while index is not None:
            if index in self.refuted_cubes:
                return True
            index = self.parent[index]
        return False

    def _split(self, index, progress, active=(), depth=None):
        """Adds the children of the cube `index`, first in the queue, split
        on the variables `active` (those its solve found most active) when
        they are given and splitting is by them, `depth` more decisions
        deep (by default PROBE_SPLIT_DEPTH for a probe, else SPLIT_DEPTH).  Returns False when the
        cuber finds nothing to split it by (the cube itself comes back,
        without a new decision)."""
        preferred = active if self.split_by == "active" else ()
        if depth is None:
            depth = PROBE_SPLIT_DEPTH if index in self.probes else SPLIT_DEPTH
        children, refuted = cubes_below(self.cubing.variables, self.flat, self.cubes[index],
                                        depth, preferred)
        if len(children) == 1 and len(children[0]) == len(self.cubes[index]):
            if index in self.running:
                return False  # its own solve goes on
            children = [self.cubes[index]]  # solved to the end, below
        self.split += 1
        self.refuted_while_splitting += refuted
        first = len(self.cubes)
        self.cubes.extend(children)
        self.parent.extend([index] * len(children))
        if len(children) == 1 or self.conflicts[index] is None or index in self.probes:
            # The cuber saw the cube as easy (or as all it can split): it is
            # solved to the end rather than split again.
            limit = None
        else:
            limit = self.conflicts[index] * SPLIT_GROWTH
        self.conflicts.extend([limit] * len(children))
        self.children[index] = list(range(first, len(self.cubes)))
        self.open_children[index] = len(children)
        if not children:
            self._refute(index)
        for child in self.children[index]:
            self.attempts[child] = 0
        # First in the queue: they take the place of their parent, or the
        # workers that are idle.
        self.queue.extendleft(reversed(self.children[index]))
        progress.grow(len(self.cubes))
        return True

    def _split_for_idle_workers(self, progress):
        """Splits the cube that has run longest while a worker is idle (no
        cube is left to send out, fewer run than there are workers)."""
        workers = self._cube_workers()
        if len(self.running) >= workers or not self.running:
            return
        now = time.monotonic()
        least = IDLE_SPLIT_MIN_S
        if self.split_by == "lookahead":
            answered = [r["wall_s"] for r in self.results.values()
                        if r["status"] in ("SAT", "UNSAT")]
            mean = sum(answered) / len(answered) if answered else 0.0
            least = max(least, IDLE_SPLIT_FACTOR * mean)
        for index in sorted(self.running, key=lambda index: self.running_s[index]):
            if now - self.started - self.running_s[index] < least:
                return
            if index in self.children or index in self.probes or self._moot(index):
                continue
            if self.split_by == "active":
                report = self.reported.get(index)
                if report is not None and report[1] >= REPORT_SPLIT_CONFLICTS:
                    if self._split(index, progress, report[0], PROBE_SPLIT_DEPTH):
                        self.split_running.add(index)
                        return
                    continue
                waited = now - self.started - self.running_s[index] - least
                if report is not None or self._reports() and waited < REPORT_WAIT_S:
                    continue  # its conflicts have yet to come, or its report
                self._probe(index, progress)
                self.split_running.add(index)
                return
            if self._split(index, progress):
                self.split_running.add(index)
                return

    def _roots_waiting(self):
        """Whether cubes of the cuber still wait to be sent out (the first
        of them went out with nothing learned yet)."""
        return any(self.parent[index] is None and not self._moot(index)
                   for index in self.queue)

    def _cuber_cube(self, index):
        """Whether the cube `index` is one of the cuber's, or the same cube
        solved afresh."""
        while self.parent[index] in self.refreshed:
            index = self.parent[index]
        return self.parent[index] is None

    def _split_outlasting_cube(self, progress):
        """Splits the running cuber's cube that has run longest, while
        cuber's cubes still wait, when it has run long enough to outlast them
        (see OUTLAST_FACTOR), on the active variables its solve reported;
        its solve is stopped, no worker being free for it.  The children of
        a split are left to the idle workers at the end: split early,
        the children of a hard cube that are as hard as it were split in
        turn, each beside its parent's solve, and on a protocol model the
        cubes took half as much CPU again."""
        if not self.running:
            return
        now = time.monotonic()
        ran = {index: now - self.started - self.running_s[index] for index in self.running}
        # The mean over the answered cubes and, as far as they ran, the
        # running ones: the answered alone are the easy ones, early on.
        answered = [r["wall_s"] for r in self.results.values()
                    if r["status"] in ("SAT", "UNSAT", "LIMIT")]
        counted = len(answered) + len(ran)
        mean = (sum(answered) + sum(ran.values())) / counted
        waiting = sum(1 for index in self.queue if not self._moot(index))
        enough = max(IDLE_SPLIT_MIN_S, OUTLAST_FACTOR * mean,
                     waiting * mean / self._cube_workers())
        for index in sorted(self.running, key=lambda index: -ran[index]):
            if ran[index] < enough:
                return
            if (index in self.children or index in self.probes or self._moot(index)
                    or not self._cuber_cube(index)):
                continue
            report = self.reported.get(index)
            if report is None or report[1] < REPORT_SPLIT_CONFLICTS:
                continue
            if self._split(index, progress, report[0], PROBE_SPLIT_DEPTH):
                # No worker is free for its solve to go on beside them.
                self.split_outlasting.add(index)
                self._stop_solve(index)
                return

    def _refresh_cubes(self, progress):
        """Solves afresh the running cuber's cubes whose solve was given far
        fewer clauses than now hold under them (see REFRESH_GROWTH), while
        cuber's cubes still wait.  Once none waits, a cube that runs long is
        split for the idle workers instead: on a protocol model whose one
        hard cube was solved afresh when the others were done, the cube's
        split came 4 s later, after as many conflicts again."""
        now = time.monotonic()
        for index in list(self.running):
            # A cuber's cube, once: the children of a split start with what
            # was learned by then.
            if (self.parent[index] is not None or index in self.children or self._moot(index)
                    or self.conflicts[index] is not None
                    or now - self.started - self.running_s[index] < REFRESH_MIN_S):
                continue
            given, literals = self.given.get(index, (0, 0))
            if literals * 2 > MAX_SHARED_LITERALS:
                continue  # the new solve could not be given much more
            elsewhere = self.shared.learned_elsewhere(self.cubes[index])
            if elsewhere < REFRESH_GROWTH * given + REFRESH_MORE:
                continue
            self._restart(index, progress)

    def _restart(self, index, progress):
        """Stops the solve of the running cube `index` and queues the same
        cube, first, as its one child: the cube is refuted when the child
        is."""
        child = len(self.cubes)
        self.cubes.append(list(self.cubes[index]))
        self.parent.append(index)
        self.conflicts.append(None)
        self.children[index] = [child]
        self.open_children[index] = 1
        self.attempts[child] = 0
        self.refreshed.add(index)
        self.queue.appendleft(child)
        progress.grow(len(self.cubes))
        self._stop_solve(index)

    def _stop_solve(self, index):
        """Stops the solve of the running cube `index`, which its children
        answer for now.  Its task answers STOPPED at the next poll of its
        Event (or the answer it found meanwhile)."""
        from distributed import Event

        self.replaced.add(index)
        del self.running[index]
        Event(stop_event_name(self.job, index), client=self.client).set()

    def _probe(self, index, progress):
        """Splits the running cube `index` for an idle worker by its active
        variables: its one child, the same cube, is solved within
        PROBE_CONFLICTS conflicts, and unless that answers it, is split on
        the variables that solve found most active.  The running solve
        cannot tell its own; a short one on the same cube finds the part of
        the formula its conflicts keep to (on a protocol model whose one
        hard cube the look-ahead's splits left as hard as the formula)."""
        child = len(self.cubes)
        self.cubes.append(list(self.cubes[index]))
        self.parent.append(index)
        self.conflicts.append(PROBE_CONFLICTS)
        self.probes.add(child)
        self.children[index] = [child]
        self.open_children[index] = 1
        self.attempts[child] = 0
        self.split += 1
        self.queue.appendleft(child)
        progress.grow(len(self.cubes))

    def _refute(self, index):
        """The cube `index` is refuted: so is its parent once no other child
        is open, and so on up; what still runs below is stopped."""
        while index is not None and index not in self.refuted_cubes:
            self.refuted_cubes.add(index)
            self._stop_below(index)
            parent = self.parent[index]
            if parent is None:
                self.open_roots -= 1
                return
            self.open_children[parent] -= 1
            if self.open_children[parent] > 0:
                return
            index = parent

    def _stop_below(self, index):
        """Stops the solves of the cube `index` and of the cubes below it."""
        from distributed import Event

        below = [index]
        while below:
            cube = below.pop()
            below.extend(self.children.get(cube, ()))
            if cube in self.running:
                # Its task answers STOPPED soon after, or at once if it has
                # not started (cancelling it would lose the time it took).
                del self.running[cube]
                Event(stop_event_name(self.job, cube), client=self.client).set()

    def _submit(self, index, attempt):
        cube = [] if index == WHOLE else self.cubes[index]
        name = "whole" if index == WHOLE else "cube"
        # The whole formula is solved to the end: nothing would split it.
        conflicts = None if index == WHOLE else self.conflicts[index]
        shared = None
        if self.share_length > 0 and self.shared.count:
            shared = self.shared.for_cube(cube, everywhere=self.solves == "kept")
        # Clauses and their literals with the zeros.
        self.given[index] = (shared.count(0), len(shared)) if shared else (0, 0)
        # What was sent before this reached the client in time for `shared`,
        # but for the last moments (see IMPORT_OVERLAP_S).
        since = (time.time() - IMPORT_OVERLAP_S
                 if self.import_clauses and index != WHOLE else None)
        future = self.client.submit(solve_cube, self.job, self.formula, self.cubing.variables,
                                    index, cube, self.search, self.solves, conflicts, shared,
                                    self.share_length, index != WHOLE and self._reports(),
                                    since, self.share_glue, pure=False,
                                    key="%s-%s-%d-%d" % (name, self.job, index, attempt))
        self.index_of[future.key] = index
        self.futures.append(future)
        if index != WHOLE:
            now = time.monotonic()
            self.running[index] = (future, now)
            # Sent to a free worker, it starts at once; sent ahead, once a
            # worker is free (Dask does not say when a task started).
            self.running_s[index] = now - self.started
            self.submitted_s.setdefault(index, now - self.started)
        return future

    def _finish_the_rest(self):
        """After the answer: the other solves see the stop within a poll, and
        their results give the time they spent; what still runs after a
        while is cancelled."""
        from distributed import wait

        self.stop.set()
        open_futures = [f for f in self.futures if not f.done()]
        if open_futures:
            try:
                wait(open_futures, timeout=FINISH_WAIT_S)
            except Exception:
                pass  # what did not finish is cancelled below
        for future in self.futures:
            index = self.index_of[future.key]
            if index == WHOLE:
                if future.done() and future.status == "finished" and self.whole_result is None:
                    self.whole_result = future.result()
                elif not future.done():
                    future.cancel()
                continue
            if future.done() and future.status == "finished" and index not in self.results:
                self.results[index] = future.result()
            elif not future.done():
                future.cancel()

    def _full_model(self, model):
        values = {abs(lit): lit for lit in model or ()}
        return [values.get(v, -v) for v in range(1, self.cubing.variables + 1)]


def write_timings(path, cubing, conquest, wall_s, answer):
    rows = []
    cubes = conquest.cubes if conquest else cubing.cubes
    for index, cube in enumerate(cubes):
        result = conquest.results.get(index, {}) if conquest else {}
        rows.append({"cube": cube, "status": result.get("status", "NONE"),
                     "cpu_s": result.get("cpu_s"), "wall_s": result.get("wall_s"),
                     "worker": result.get("worker"),
                     "parent": conquest.parent[index] if conquest else None,
                     # Answered by its children (refuted when all of them are).
                     "split": bool(conquest and index in conquest.children),
                     # Split while its own solve went on (for an idle worker).
                     "split_running": bool(conquest and index in conquest.split_running),
                     # Split so while other cubes still waited to be sent out.
                     "split_outlasting": bool(conquest and index in conquest.split_outlasting),
                     # Solved a while for its active variables, then split.
                     "probe": bool(conquest and index in conquest.probes),
                     # One of the cuber's last, split before it went out.
                     "split_last": bool(conquest and index in conquest.split_last),
                     # Stopped and solved afresh with what was learned meanwhile.
                     "refreshed": bool(conquest and index in conquest.refreshed),
                     # Clauses it was given, and those it learned for the others.
                     "shared": result.get("shared"),
                     # Clauses handed to it while it ran, and those it took in.
                     "offered": result.get("offered"), "imported": result.get("imported"),
                     "learned": (result.get("published", 0)
                                 + array.array("i", result.get("learned", ())).count(0)
                                 if result else None),
                     "submitted_s": conquest.submitted_s.get(index) if conquest else None,
                     # When its solve started (by the worker's clock).
                     "began_s": (result["began"] - conquest.started_at
                                 if result.get("began") is not None else None),
                     "running_s": conquest.running_s.get(index) if conquest else None})
    with open(path, "w") as f:
        whole = conquest.whole_result if conquest else None
        json.dump({"answer": answer, "wall_s": wall_s, "cubing_cpu_s": cubing.cpu_s,
                   "whole": whole and {k: whole[k] for k in ("status", "cpu_s", "wall_s")},
                   "cubing_wall_s": cubing.wall_s, "cubes": rows,
                   "refuted_while_cubing": cubing.refuted,
                   "split": conquest.split if conquest else 0,
                   "shared_clauses": conquest.shared.count if conquest else 0,
                   "refuted_while_splitting": conquest.refuted_while_splitting if conquest else 0,
                   "resubmitted": conquest.resubmitted if conquest else 0}, f, indent=1)


def _cube_and_conquer(args, depth, connection):
    """The cubing, and the conquest on the cluster unless cubing refuted
    every cube (then None)."""
    cubing = run_cuber(args.file, depth)
    print("c solving %s" % args.file)
    print("c %d variables, %d clauses" % (cubing.variables, len(cubing.clauses)))
    print("c %d cubes, %d refuted while cubing (depth %d, %.2fs)" % (
        len(cubing.cubes), cubing.refuted, depth, cubing.cpu_s))
    sys.stdout.flush()
    if not cubing.cubes:
        return cubing, None
    client, _ = connection.get()
    link = dashboard_link(client)
    if link:
        print("%s: dashboard at %s" % (PROGRAM, link), file=sys.stderr)
    with ProgressBar(len(cubing.cubes)) as progress:
        conquest = Conquest(client, cubing, args.search, args.whole, args.solves,
                            args.split_conflicts, args.idle_split, args.split_by,
                            SHARE_LENGTH if args.share_length is None
                            else args.share_length, args.refresh,
                            args.import_clauses, args.share_glue).run(progress)
    return cubing, conquest


def solve(args):
    start = time.monotonic()
    workers = args.workers or default_workers()
    check_distributed()
    depth = args.depth if args.depth is not None else default_depth(workers)
    connection = Connection(args, workers)
    try:
        cubing, conquest = _cube_and_conquer(args, depth, connection)
    finally:
        connection.close()
    if conquest is None:
        answer = "UNSAT"
    else:
        answer = "UNKNOWN"
        if conquest.model is not None:
            answer = "SAT"
        elif conquest.refuted():
            answer = "UNSAT"
        if conquest.failure:
            print("%s: %s" % (PROGRAM, conquest.failure), file=sys.stderr)
        results = conquest.results.values()
        solved = [r for r in results if r["status"] in ("SAT", "UNSAT")]
        print("c conquered %d of %d cubes, %d split, %d resubmitted; cube CPU %.2fs, "
              "longest %.2fs" % (len(solved), len(conquest.cubes), conquest.split,
                                 conquest.resubmitted, sum(r["cpu_s"] for r in results),
                                 max([r["cpu_s"] for r in results] or [0.0])))
        if conquest.whole_result is not None:
            print("c whole formula beside the cubes: %s after %.2fs" % (
                conquest.whole_result["status"], conquest.whole_result["cpu_s"]))
    wall = time.monotonic() - start
    if args.timings:
        write_timings(args.timings, cubing, conquest, wall, answer)

    if answer == "SAT":
        falsified = check_model(cubing.clauses, conquest.model)
        if falsified is not None:
            print("%s: the model falsifies the clause %s" % (
                PROGRAM, " ".join(map(str, falsified + [0]))), file=sys.stderr)
            answer = "UNKNOWN"
    print("c solved in %.2fs (wall)" % wall)
    if answer == "SAT":
        print("s SATISFIABLE")
        if args.model:
            sys.stdout.write(model_lines(conquest.model))
        return 10
    if answer == "UNSAT":
        print("s UNSATISFIABLE")
        return 20
    print("s UNKOWN")
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    try:
        args = parse_arguments(argv)
        if not os.path.isfile(args.file):
            raise UsageError("cannot open file: %s" % args.file)
        code = solve(args)
    except UsageError as error:
        print("%s: %s\nusage: %s solve [--workers N] [--scheduler tcp://HOST:PORT] "
              "[--search=NAME] [--depth D] [--solves=once|kept] [--split-conflicts N] "
              "[--no-whole] [--no-idle-split] [--no-refresh] [--no-import] "
              "[--split-by=active|lookahead] [--share-length N] [--share-glue G] [--model] FILE" % (
                  PROGRAM, error, PROGRAM),
              file=sys.stderr)
        return 1
    except ClusterError as error:
        print("%s: %s" % (PROGRAM, error), file=sys.stderr)
        return 1
    sys.stdout.flush()
    return code


def program():
    """The brelmox-cluster command: main(), then an exit that skips the
    interpreter's teardown.  By then the client and any local cluster are
    closed and the output is flushed; what is left, winding down the threads
    and finalizers of distributed, took half a second to a second."""
    code = main()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(code)


if __name__ == "__main__":
    program()
