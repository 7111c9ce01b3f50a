"""Exposure-equipment simulation modules from Python.

    >>> import quenzary
    >>> r = quenzary.run("projection", params={"z": 0.1})
    >>> r.figures["width_x"], r.figures["width_x"].unit
    >>> img = r.sheets["OUT_M.xls"]            # the intensity: img.image, img.x, img.y
    >>> table = quenzary.sweep("projection", set={"z": "-0.6:0.6:0.1"},
    ...                        settings={"threshold": "0.2:0.4:0.025"})

Each run goes through the module's C++ API in this process, in a private
temporary directory (never the caller's working directory unless `dir`
names it), with the GIL released while the module computes; runs of one
module take turns, runs of different modules overlap. A sweep runs as
`quenzary sweep` does, in worker processes, into a directory of its own.
"""

from __future__ import annotations

import atexit
import math
import os
import shutil
import tempfile
import threading
from dataclasses import dataclass, field
from pathlib import Path
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Mapping, Optional, Sequence, Tuple, Union, overload

try:  # NumPy gives the result sheets their arrays; runs and key figures do without it
    import numpy as np
except ImportError:  # pragma: no cover - Debian's python3-numpy is recommended
    np = None  # type: ignore[assignment]

if TYPE_CHECKING:
    import numpy.typing as npt

    Array = npt.NDArray[np.float64]

from . import _quenzary
from ._paths import EXAMPLES_FROM_PACKAGE

__all__ = [
    "Figure", "Module", "Param", "Refused", "Result", "Sheet", "SheetWarning", "SweepFailed", "Table", "Window",
    "examples_dir", "figures", "modules", "run", "sweep", "table", "window",
]

PathLike = Union[str, "os.PathLike[str]"]


# --- What the modules are ----------------------------------------------------

@dataclass(frozen=True)
class Module:
    """A module: its name, what it computes, its modes, its result sheets,
    the settings of its key figures (name -> (default, help)) and its key
    figures (name -> (unit, definition))."""
    name: str
    description: str
    modes: Tuple[int, ...]
    outputs: Tuple[str, ...]
    settings: Dict[str, Tuple[float, str]]
    figures: Dict[str, Tuple[str, str]]
    mode_info: Dict[int, Dict[str, str]] = field(repr=False)

    def __str__(self) -> str:
        return self.name


_MODULES: Optional[Dict[str, Module]] = None


def _registry() -> Dict[str, Module]:
    global _MODULES
    if _MODULES is None:
        found = {}
        for m in _quenzary.modules():
            found[m["name"]] = Module(
                name=m["name"], description=m["description"],
                modes=tuple(d["mode"] for d in m["modes"]), outputs=tuple(m["outputs"]),
                settings={n: (v, h) for n, v, h in m["settings"]},
                figures={n: (u, d) for n, u, d in m["figures"]},
                mode_info={d["mode"]: d for d in m["modes"]})
        _MODULES = found
    return _MODULES


def modules() -> List[Module]:
    """Every module, in the order the command line lists them."""
    return list(_registry().values())


def _module(name: str) -> Module:
    try:
        return _registry()[name]
    except KeyError:
        raise KeyError(f"no module {name!r}; the modules are: {', '.join(_registry())}") from None


def _mode(m: Module, mode: Optional[int]) -> int:
    if mode is None:
        return m.modes[0]
    if mode not in m.modes:
        raise ValueError(f"{m.name} has no mode {mode}; its modes are: {', '.join(map(str, m.modes))}")
    return mode


def examples_dir() -> Path:
    """The folder of the example parameter sheets: $QUENZARY_EXAMPLES, or
    the one of the build tree or installation this package belongs to."""
    given = os.environ.get("QUENZARY_EXAMPLES")
    if given:
        return Path(given)
    return _OWN_EXAMPLES


_OWN_EXAMPLES = (Path(__file__).resolve().parent / EXAMPLES_FROM_PACKAGE).resolve()


# --- Parameter tables ----------------------------------------------------------

@dataclass(frozen=True)
class Param:
    """One parameter cell: its name (as `run(params=...)` takes it), what it
    means, its unit ("-" for a pure number, "L" for the sheet's length
    unit), its cell ("C9"), its kind ("int", "real", "text") and the value
    of the template. Rows of a table of records (rectangles, surfaces, rays)
    carry `group`."""
    name: str
    meaning: str
    unit: str
    cell: str
    kind: str
    default: str
    group: str = ""

    @property
    def help(self) -> str:
        return self.meaning


class Table(Sequence[Param]):
    """The parameters of one sheet of a mode, in template order; indexable
    by position, by name or by cell."""

    def __init__(self, file: str, title: str, params: List[Param]):
        self.file = file
        self.title = title
        self._params = params

    def __len__(self) -> int:
        return len(self._params)

    def __iter__(self) -> Iterator[Param]:
        return iter(self._params)

    @overload
    def __getitem__(self, key: int) -> Param: ...
    @overload
    def __getitem__(self, key: str) -> Param: ...
    @overload
    def __getitem__(self, key: slice) -> List[Param]: ...

    def __getitem__(self, key):  # type: ignore[override]
        if isinstance(key, (int, slice)):
            return self._params[key]
        for p in self._params:
            if p.name == key or p.cell.upper() == str(key).upper():
                return p
        raise KeyError(key)

    def __repr__(self) -> str:
        rows = [f"{p.cell:>5}  {p.name:<16} {p.unit:<8} {p.default:<12} {p.meaning}" for p in self._params]
        return f"{self.file}: {self.title}\n" + "\n".join(rows)


def table(module: str, mode: Optional[int] = None, sheet2: bool = False) -> Table:
    """The parameter table of `module`'s sheet in `mode` (default: its first
    mode, 0 for modules without modes); `sheet2=True` gives the second
    sheet of a mode that reads one."""
    m = _module(module)
    t = _quenzary.table(m.name, _mode(m, mode), sheet2)
    params = [Param(p["name"], p["meaning"], p["unit"], p["cell"], p["kind"], p["example"]) for p in t["params"]]
    for g in t["groups"]:
        for row in g["rows"]:
            params += [Param(p["name"], p["meaning"], p["unit"], p["cell"], p["kind"], p["example"], g["title"])
                       for p in row]
    return Table(t["file"], t["title"], params)


# --- Results -------------------------------------------------------------------

class Figure(float):
    """A key figure: a float that carries its name and unit ("-" for a pure
    number, "L" for the sheet's length unit). Not-a-number when the result
    does not define it."""
    name: str
    unit: str

    def __new__(cls, value: float, name: str = "", unit: str = "-") -> "Figure":
        f = super().__new__(cls, value)
        f.name = name
        f.unit = unit
        return f

    def __repr__(self) -> str:
        return f"{float(self)!r} {self.unit}" if self.unit != "-" else repr(float(self))

    def __reduce__(self):
        return (Figure, (float(self), self.name, self.unit))


@dataclass(frozen=True)
class SheetWarning:
    """A problem of a sheet that does not stop the run, as `quenzary check`
    reports it: the file, the cell, the parameter, the message, and the
    whole line."""
    file: str
    cell: str
    parameter: str
    message: str
    line: str

    def __str__(self) -> str:
        return self.line


class Refused(Exception):
    """The module refused the sheets: nothing was computed, no result sheet
    is left. `file`, `cell` ("C14", empty when the whole file is concerned),
    `parameter` (empty when no parameter stands in the cell) and `message`
    say what; str() is the module's one line."""

    def __init__(self, file: str, cell: str, parameter: str, message: str, line: str):
        super().__init__(line)
        self.file = file
        self.cell = cell
        self.parameter = parameter
        self.message = message
        self.line = line


class SweepFailed(RuntimeError):
    """A sweep that could not be prepared or run (bad input, another sweep
    in its directory, a stopped sweep); str() holds the sweep's own words."""

    def __init__(self, status: int, output: str):
        super().__init__(output.strip() or f"the sweep ended with status {status}")
        self.status = status
        self.output = output


class Block:
    """One block of numbers of a sheet, with the text lines above it."""
    titles: List[str]
    data: Array
    columns: Dict[str, Array]
    image: Optional[Array]
    x: Optional[Array]
    y: Optional[Array]

    def __init__(self, b: Dict[str, Any]):
        self.titles = b["titles"]
        self.data = b["data"]
        self.image = None
        self.x = None
        self.y = None
        if b["image"]:
            self.x = b["axis"]
            self.y = self.data[:, 0]
            self.image = self.data[:, 1:]
            self.columns = {}
            return
        names = self.titles[-1].split("\t") if self.titles else []
        if names and not names[-1]:  # a tab ending the line
            names.pop()
        width = self.data.shape[1] if self.data.ndim == 2 else 0
        if len(names) != width or len(set(names)) != len(names) or not all(names):
            names = [f"c{k}" for k in range(width)]
        self.columns = {n: self.data[:, k] for k, n in enumerate(names)}


class Sheet(Block):
    """A result sheet as arrays. `titles` holds the text lines above the
    numbers (UTF-8), `data` the numbers row by row (a 2-D float array,
    not-a-number where a field holds none) and `columns` each column of
    `data` by the name the last title line gives it. An image sheet (a line
    of x positions after an empty corner cell, then y and the values line
    by line) has `image` (rows along y), `x` and `y`. A sheet of several
    blocks (numbers, text, numbers, ...) has each in `blocks`; the
    attributes above are those of the first. `bytes` is the sheet as the
    module wrote it. The arrays share one buffer: nothing is copied after
    the text is read."""

    name: str
    bytes: bytes
    blocks: List[Block]

    def __init__(self, name: str, raw: bytes):
        if np is None:
            raise ImportError("result sheets as arrays need NumPy (python3-numpy)")
        self.name = name
        self.bytes = raw
        self.blocks = [Block(b) for b in _quenzary.read_sheet(raw)]
        first = next((b for b in self.blocks if b.data.size or b.image is not None), self.blocks[0])
        self.titles = first.titles
        self.data = first.data
        self.columns = first.columns
        self.image = first.image
        self.x = first.x
        self.y = first.y

    def __getitem__(self, column: str) -> Array:
        return self.columns[column]

    def __repr__(self) -> str:
        shape = "image %d x %d" % self.image.shape if self.image is not None else "%d x %d" % self.data.shape
        return f"<Sheet {self.name}: {shape}, columns {list(self.columns)[:8]}>"


class Result:
    """One run: `figures` (name -> Figure, a float with its unit), `sheets`
    (result sheet name -> Sheet, read on first use), `warnings` (the
    problems of the sheets that did not stop the run), `dir` (the
    directory of the result sheets when they were kept, else None), and
    what ran: `module`, `mode`, `params`, `settings`."""

    def __init__(self, module: str, mode: int, params: Mapping[str, Any], settings: Mapping[str, float],
                 figures: Dict[str, Figure], warnings: List[SheetWarning], raw: Dict[str, bytes], dir: Optional[Path]):
        self.module = module
        self.mode = mode
        self.params = dict(params)
        self.settings = dict(settings)
        self.figures = figures
        self.warnings = warnings
        self.dir = dir
        self._raw = raw
        self._sheets: Optional[Dict[str, Sheet]] = None

    @property
    def sheets(self) -> Dict[str, Sheet]:
        if self._sheets is None:
            self._sheets = {name: Sheet(name, raw) for name, raw in self._raw.items()}
        return self._sheets

    def __repr__(self) -> str:
        figs = ", ".join(f"{n}={f!r}" for n, f in self.figures.items())
        return f"<Result {self.module} mode {self.mode}: {figs}>"


def _figures(rows: List[Tuple[str, str, float]]) -> Dict[str, Figure]:
    return {n: Figure(v, n, u) for n, u, v in rows}


def _settings(m: Module, given: Optional[Mapping[str, float]]) -> Dict[str, float]:
    if not given:
        return {}
    given = dict(given)
    for name in given:
        if name not in m.settings:
            raise KeyError(f"{m.name} has no setting {name!r}; its settings are: {', '.join(m.settings) or 'none'}")
    return {n: float(v) for n, v in given.items()}


def _bases(m: Module, mode: int, sheet: Optional[PathLike], sheet2: Optional[PathLike]) -> List[str]:
    info = m.mode_info[mode]
    examples = str(examples_dir())
    bases = [os.fspath(sheet) if sheet is not None else os.path.join(examples, info["example"])]
    if sheet2 is not None:
        bases.append(os.fspath(sheet2))
    elif info["example2"]:
        bases.append(os.path.join(examples, info["example2"]))
    return bases


def run(module: str, params: Optional[Mapping[str, Union[float, int, str]]] = None,
        sheet: Optional[PathLike] = None, sheet2: Optional[PathLike] = None, mode: Optional[int] = None,
        settings: Optional[Mapping[str, float]] = None, dir: Optional[PathLike] = None,
        keep: bool = False) -> Result:
    """Runs `module` once and returns its Result.

    params   parameters by name ("NA", "sigma") or cell ("C9", "IN_FM2.txt:C5"),
             written into a copy of the base sheet; the base sheet itself is
             never changed
    sheet    the base parameter sheet (default: the module's example)
    sheet2   the second sheet of a mode that reads one (default: its example)
    mode     the mode (default: the module's first, 0 for modules without modes)
    settings settings of the key figures, {"threshold": 0.3}
    dir      write the result sheets into this directory (created if need be),
             as `quenzary run -o DIR` does; by default they go to the
             module's private temporary directory in this process, removed
             at exit, and are read from there
    keep     write the result sheets into a new temporary directory that stays, given as `Result.dir`

    Raises Refused when the module refuses the sheets, KeyError for an
    unknown module, parameter or setting, ValueError for a value its cell
    cannot hold.
    """
    m = _module(module)
    md = _mode(m, mode)
    given = _settings(m, settings)
    bases = _bases(m, md, sheet, sheet2)
    params = dict(params or {})
    work = _work_dir(m.name)
    if dir is not None:
        out = Path(dir)
        out.mkdir(parents=True, exist_ok=True)
    elif keep:
        out = Path(tempfile.mkdtemp(prefix=f"quenzary-{m.name}-"))
    else:
        out = work
    o = _quenzary.run(m.name, md, bases, list(params.items()), str(work), str(out), given)
    warnings = [SheetWarning(w["file"], w["cell"], w["parameter"], w["message"], w["line"]) for w in o["warnings"]]
    if "refused" in o:
        f = o["refused"]
        if keep and dir is None:
            shutil.rmtree(out, ignore_errors=True)
        raise Refused(f["file"], f["cell"], f["parameter"], f["message"], f["line"])
    kept = out if (dir is not None or keep) else None
    return Result(m.name, md, params, given, _figures(o["figures"]), warnings, o["sheets"], kept)


# Each module's private directory in this process: its sheets with the
# parameters set and, unless the caller names a directory, its result
# sheets. Runs of a module take turns (the extension holds a lock per
# module from writing the sheets to reading the results back), so one
# directory serves them all; a forked child makes its own.
_work_dirs: Dict[Tuple[int, str], Path] = {}
_work_lock = threading.Lock()


def _work_dir(module: str) -> Path:
    key = (os.getpid(), module)
    with _work_lock:
        d = _work_dirs.get(key)
        if d is None or not d.is_dir():
            d = Path(tempfile.mkdtemp(prefix=f"quenzary-{module}-"))
            _work_dirs[key] = d
        return d


@atexit.register
def _remove_work_dirs() -> None:
    for (pid, _), d in list(_work_dirs.items()):
        if pid == os.getpid():
            shutil.rmtree(d, ignore_errors=True)


def figures(module: str, dir: PathLike, mode: Optional[int] = None,
            settings: Optional[Mapping[str, float]] = None) -> Dict[str, Figure]:
    """The key figures of result sheets already in `dir` (from `quenzary run
    -o DIR`, a kept run or a sweep's case), as a run computes them."""
    m = _module(module)
    return _figures(_quenzary.figures(m.name, _mode(m, mode), str(dir), _settings(m, settings)))


# --- Sweeps --------------------------------------------------------------------

def _values(v: Any) -> str:
    """VALUES as the command line takes them: "a:b:step", "lin(a,b,n)",
    "1,2,5", or a Python sequence or number."""
    if isinstance(v, str):
        return v
    if isinstance(v, (int, float)) or (np is not None and isinstance(v, np.number)):
        return repr(float(v)) if isinstance(v, float) else str(v)
    return ",".join(repr(float(x)) if isinstance(x, float) else str(x) for x in v)


def _read_table(path: Path):
    """sweep.csv as a pandas DataFrame, or as a NumPy structured array
    without pandas (numbers as floats, `status` and `message` as text)."""
    try:
        import pandas as pd
    except ImportError:
        pd = None
    if pd is not None:
        return pd.read_csv(path, keep_default_na=False, na_values=["nan", "-nan"],
                           dtype={"status": str, "message": str})
    if np is None:
        raise ImportError("the sweep table needs pandas (python3-pandas) or NumPy (python3-numpy)")
    import csv
    with open(path, newline="", encoding="utf-8") as fh:
        rows = list(csv.reader(fh))
    header, body = rows[0], rows[1:]
    text = {"status", "message"}
    dtype = [(h, "U256" if h in text else ("i8" if h == "case" else "f8")) for h in header]
    def cell(h: str, v: str):
        return v if h in text else (int(v) if h == "case" else float(v) if v else math.nan)
    return np.array([tuple(cell(h, v) for h, v in zip(header, r)) for r in body], dtype=dtype)


_sweep_lock = threading.Lock()


def _directory(command: str, m: Module, dir: Optional[PathLike]) -> Tuple[Path, Optional[str]]:
    """The directory of a sweep: `dir`, or a new temporary one (returned
    second, for the caller to remove)."""
    if dir is not None:
        return Path(dir), None
    temporary = tempfile.mkdtemp(prefix=f"quenzary-{command}-{m.name}-")
    return Path(temporary) / command, temporary


def _target(command: str, resume: Optional[PathLike], module: Optional[str], mode: Optional[int],
            dir: Optional[PathLike], sheets: Tuple[Optional[PathLike], Optional[PathLike]], one_sheet: bool,
            set: Optional[Mapping[str, Any]]) -> Tuple[List[str], Path, Optional[str], Optional[Module]]:
    """What `quenzary COMMAND` works on: the directory of an earlier sweep
    (`resume`), or the module with its base sheets (the first alone with
    `one_sheet`), the sweep's directory, the mode and the --set parameters.
    Returns the arguments, the directory, the temporary directory to remove
    (or None) and the module (None on resuming)."""
    if resume is not None:
        return [str(resume)], Path(resume), None, None
    assert module is not None
    m = _module(module)
    md = _mode(m, mode)
    target, temporary = _directory(command, m, dir)
    bases = _bases(m, md, *sheets)
    args = [m.name, *(bases[:1] if one_sheet else bases), "-o", str(target)]
    if mode is not None:
        args += ["--mode", str(md)]
    for name, values in (set or {}).items():
        args += ["--set", f"{name}={_values(values)}"]
    return args, target, temporary, m


def _command(command: str, args: List[str]) -> Tuple[int, str]:
    """`quenzary COMMAND ARGS...` in a child process: its exit status and
    what it printed."""
    fd, log = tempfile.mkstemp(prefix=f"quenzary-{command}-", suffix=".log")
    os.close(fd)
    try:
        with _sweep_lock:  # one sweep at a time: each forks its own workers
            status = getattr(_quenzary, command)(args, log)
        with open(log, encoding="utf-8", errors="replace") as fh:
            return status, fh.read()
    finally:
        os.unlink(log)


def sweep(module: Optional[str] = None, set: Optional[Mapping[str, Any]] = None, cases: Optional[PathLike] = None,
          random: int = 0, vary: Optional[Mapping[str, str]] = None, seed: int = 0,
          settings: Optional[Mapping[str, Any]] = None, jobs: int = 2, dir: Optional[PathLike] = None,
          sheet: Optional[PathLike] = None, sheet2: Optional[PathLike] = None, mode: Optional[int] = None,
          keep: Optional[str] = None, yes: bool = False, slurm: bool = False, slurm_opt: Optional[str] = None,
          chunk: Optional[int] = None, wait: bool = True, resume: Optional[PathLike] = None) -> Any:
    """Runs a parameter sweep as `quenzary sweep` does and returns its table
    (sweep.csv): a pandas DataFrame when pandas is installed, else a NumPy
    structured array.

    set      {name: VALUES}: "a:b:step", "lin(a,b,n)", "1,2,5" or a sequence
    cases    a CSV file of cases; random=N with vary={name: DIST} and seed
    settings {setting: VALUES}, each case reported for each value
    jobs     worker processes; dir the sweep's directory (default: a new
             temporary one, removed afterwards); keep "all", "failed", "none"
    resume   the directory of a prepared sweep: run its remaining cases
    slurm    submit as a Slurm job array (with wait=True, follow it and collect)

    The run of a sweep in the same directory again resumes it, as on the
    command line. Raises SweepFailed with the sweep's message when it cannot
    be prepared or stops.
    """
    if resume is None and module is None:
        raise TypeError("sweep() needs a module, or resume=DIR")
    args, target, temporary, m = _target("sweep", resume, module, mode, dir, (sheet, sheet2), False, set)
    if m is not None:
        if cases is not None:
            args += ["--cases", str(cases)]
        if random:
            args += ["--random", str(random), "--seed", str(seed)]
            for name, dist in (vary or {}).items():
                args += ["--vary", f"{name}={dist}"]
        for name, values in (settings or {}).items():
            if name not in m.settings:
                raise KeyError(f"{m.name} has no setting {name!r}")
            args += [f"--{name}", _values(values)]
        if keep:
            args += ["--keep", keep]
        if yes:
            args.append("--yes")
    if jobs:
        args += ["--jobs", str(jobs)]
    if slurm:
        args.append("--slurm")
        if slurm_opt:
            args += ["--slurm-opt", slurm_opt]
        if chunk:
            args += ["--chunk", str(chunk)]
        if wait:
            args.append("--wait")
    try:
        status, output = _command("sweep", args)
        table_path = target / "sweep.csv"
        # A sweep with failed cases exits with 1 and still has its table.
        if status not in (0, 1) or not table_path.exists() or (slurm and not wait):
            if slurm and not wait and status == 0:
                return None
            raise SweepFailed(status, output)
        return _read_table(table_path)
    finally:
        if temporary is not None:
            shutil.rmtree(temporary, ignore_errors=True)


# --- Analyses ------------------------------------------------------------------

class Window:
    """The process window of a focus sweep, as `quenzary window` writes it:
    `figures` (max_el, dof_at_el, el_at_dof, best_focus, best_dose,
    dof_at_sweep_end: 1 when the range of dof_at_el reaches an end of the
    focus sweep; each a Figure, to the six significant digits the command
    prints, lengths in the focus parameter's unit) of the first
    window, `groups` (one (title, figures) per value of
    the further --set parameters), `table` (window.csv: per focus value the
    dose interval, the dose to size, the CD at the best dose and the NILS),
    `el_dof` (el_dof.csv: the EL–DOF curve) and `dir`, the sweep's
    directory (it holds the plots window.png, bossung.png, el_dof.png)."""
    groups: List[Tuple[str, Dict[str, Figure]]]
    figures: Dict[str, Figure]
    table: Any
    el_dof: Any
    dir: Optional[Path]

    def __init__(self, groups: List[Tuple[str, Dict[str, Figure]]], table: Any, el_dof: Any, dir: Optional[Path]):
        self.groups = groups
        self.figures = groups[0][1] if groups else {}
        self.table = table
        self.el_dof = el_dof
        self.dir = dir

    def __repr__(self) -> str:
        figs = ", ".join(f"{n}={f!r}" for n, f in self.figures.items())
        return f"<Window {figs}>"


def _window_groups(output: str) -> List[Tuple[str, Dict[str, Figure]]]:
    """The figures `quenzary window` prints: a line "window DIR: ..." per
    window, then "  name value unit" per figure."""
    groups: List[Tuple[str, Dict[str, Figure]]] = []
    for line in output.splitlines():
        if line.startswith("window "):
            groups.append((line, {}))
        elif groups and line.startswith("  "):
            parts = line.split()
            if len(parts) >= 2:
                try:
                    value = float(parts[1])
                except ValueError:
                    continue
                groups[-1][1][parts[0]] = Figure(value, parts[0], parts[2] if len(parts) > 2 else "-")
    return groups


def window(module: Optional[str] = None, focus: Any = None, target_cd: Optional[float] = None,
           cd_tolerance: Any = None, cd_axis: Optional[str] = None, el: Any = None, dof: Optional[float] = None,
           threshold: Optional[float] = None, set: Optional[Mapping[str, Any]] = None, jobs: int = 2,
           dir: Optional[PathLike] = None, sheet: Optional[PathLike] = None, mode: Optional[int] = None,
           resume: Optional[PathLike] = None) -> Window:
    """The process window over focus, as `quenzary window` computes it.

    focus        "NAME=VALUES", or VALUES of the module's own focus parameter
                 ("-1:1:0.1" or a sequence)
    target_cd    the target width (length unit); cd_tolerance a length or a
                 percentage of the target ("10%"); cd_axis "x" or "y"
    el, dof      the exposure latitude (5 or "5%") at which dof_at_el is
                 taken, and the depth of focus at which el_at_dof is
    set          {name: VALUES}: one window per value of further parameters
    dir          the sweep's directory (default: a new temporary one whose
                 tables are read, then removed); resume=DIR recomputes the
                 window of a finished focus sweep with other settings

    Raises SweepFailed with the command's own words when it refuses.
    """
    if resume is None and (module is None or focus is None):
        raise TypeError("window() needs a module and focus=VALUES, or resume=DIR")
    args, target, temporary, m = _target("window", resume, module, mode, dir, (sheet, None), True, set)
    if m is not None:
        args += ["--focus", focus if isinstance(focus, str) and "=" in focus else _values(focus)]
        if jobs:
            args += ["--jobs", str(jobs)]
    for option, value in (("--target-cd", target_cd), ("--cd-tolerance", cd_tolerance), ("--cd-axis", cd_axis),
                          ("--el", el), ("--dof", dof), ("--threshold", threshold)):
        if value is not None:
            args += [option, value if isinstance(value, str) else repr(float(value))]
    try:
        status, output = _command("window", args)
        if status not in (0, 1) or not (target / "window.csv").exists():
            raise SweepFailed(status, output)
        return Window(_window_groups(output), _read_table(target / "window.csv"),
                      _read_table(target / "el_dof.csv"), None if temporary is not None else target)
    finally:
        if temporary is not None:
            shutil.rmtree(temporary, ignore_errors=True)
