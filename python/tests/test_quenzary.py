"""The Python package against the command line it mirrors: the same sheets,
the same key figures, the same sweep table."""
import math
import os
import subprocess
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import quenzary

HOST = os.environ.get("QUENZARY_HOST", "quenzary")
EXAMPLES = [(m.name, mode) for m in quenzary.modules() for mode in m.modes]


def host(*args, cwd=None):
    return subprocess.run([HOST, *map(str, args)], cwd=cwd, capture_output=True, text=True)


def same_figures(a, b):
    assert list(a) == list(b)
    for name in a:
        x, y = float(a[name]), float(b[name])
        assert (math.isnan(x) and math.isnan(y)) or x == y, name


@pytest.mark.parametrize("module,mode", EXAMPLES)
def test_example_equals_the_command_line(module, mode, tmp_path):
    cli = host("run", module, "--mode", mode, "-o", tmp_path / "cli")
    assert cli.returncode == 0, cli.stderr
    r = quenzary.run(module, mode=mode, dir=tmp_path / "py")
    assert r.dir == tmp_path / "py"
    for name in quenzary.modules()[[m.name for m in quenzary.modules()].index(module)].outputs:
        cli_bytes = (tmp_path / "cli" / name).read_bytes()
        assert (tmp_path / "py" / name).read_bytes() == cli_bytes, name
        assert r.sheets[name].bytes == cli_bytes
    # The figures exactly as the host computes them on its own sheets, and
    # as it prints them.
    same_figures(r.figures, quenzary.figures(module, tmp_path / "cli", mode=mode))
    for name, f in r.figures.items():
        assert f.name == name and f.unit
        printed = [line.split() for line in cli.stdout.splitlines() if line.split()[:1] == [name]]
        assert printed and float(printed[0][1]) == pytest.approx(float(f), rel=1e-5, nan_ok=True)


def test_sheets_as_arrays_share_one_buffer():
    r = quenzary.run("projection")
    img = r.sheets["OUT_M.xls"] if "OUT_M.xls" in r.sheets else next(iter(r.sheets.values()))
    intensity = [s for s in r.sheets.values() if s.image is not None][-1]
    assert intensity.image.shape == (intensity.y.size, intensity.x.size)
    assert np.shares_memory(intensity.image, intensity.data) and np.shares_memory(intensity.y, intensity.data)
    assert intensity.data.flags.owndata is False and intensity.data.base is not None
    assert np.all(np.diff(intensity.x) > 0) and np.isfinite(intensity.image).all()
    m = quenzary.run("motorstage").sheets["OUT_M.xls"]
    assert m.image is None and m.data.shape[1] == len(m.columns) and m.data.shape[0] > 10
    first = next(iter(m.columns))
    assert np.all(np.diff(m[first]) > 0), "the first column is time"
    assert len(intensity.blocks) == 1, "an empty last line makes no block"
    opt = quenzary.run("lensdesign", mode=2).sheets["OUT_M.xls"]
    assert list(opt.columns)[:2] == ["No", "E"] and list(opt["No"]) == list(range(1, len(opt["No"]) + 1))
    assert img is not None


def test_parameters_by_name_by_cell_and_in_a_sheet(tmp_path):
    z = quenzary.table("projection")["z"]
    by_name = quenzary.run("projection", params={"z": 0.1})
    by_cell = quenzary.run("projection", params={z.cell: 0.1})
    same_figures(by_name.figures, by_cell.figures)
    assert by_name.figures != quenzary.run("projection").figures
    # The same value written into a copy of the example by hand.
    example = (quenzary.examples_dir() / "projection.txt").read_bytes()
    eol = b"\r\n" if b"\r\n" in example else b"\n"
    text = example.split(eol)
    col = ord(z.cell[0]) - ord("A")
    row = int(z.cell[1:]) - 1
    fields = text[row].split(b"\t")
    fields += [b""] * (col + 1 - len(fields))
    fields[col] = b"0.1"
    text[row] = b"\t".join(fields)
    (tmp_path / "edited.txt").write_bytes(eol.join(text))
    same_figures(quenzary.run("projection", sheet=tmp_path / "edited.txt").figures, by_name.figures)
    with pytest.raises(KeyError):
        quenzary.run("projection", params={"no_such_parameter": 1})
    with pytest.raises(KeyError):
        quenzary.run("projection", settings={"no_such_setting": 1})
    with pytest.raises(KeyError):
        quenzary.run("no_such_module")


def test_settings_change_the_figures():
    lo = quenzary.run("projection", settings={"threshold": 0.2}).figures
    hi = quenzary.run("projection", settings={"threshold": 0.4}).figures
    assert lo["width_x"] != hi["width_x"]


def test_refusal_names_file_cell_and_parameter(tmp_path):
    p = quenzary.table("motorstage")["P"]
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "OUT_M.xls").write_text("stale")
    with pytest.raises(quenzary.Refused) as e:
        quenzary.run("motorstage", params={"P": 0}, dir=tmp_path / "out")
    assert (e.value.cell, e.value.parameter) == (p.cell, "P")
    assert e.value.file.endswith("motorstage.txt") and e.value.message
    assert str(e.value).startswith(e.value.file + ": " + p.cell + ": ")
    assert not (tmp_path / "out" / "OUT_M.xls").exists(), "no stale result sheet is left"
    # The same refusal as the command line gives for the same sheet.
    with pytest.raises(ValueError):
        quenzary.run("motorstage", params={"P": 0.5})  # a whole-number cell


def test_nothing_is_written_where_the_caller_stands(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    quenzary.run("motorstage", params={"Kp": 2})
    quenzary.run("lensdesign")
    assert list(tmp_path.iterdir()) == []


def test_threads_running_at_once_get_their_own_results():
    cases = [("projection", {"z": z}) for z in (-0.3, 0.0, 0.2)] + [("motorstage", {"Kp": k}) for k in (1, 3)]
    cases += [("proximity", {}), ("lensdesign", {})]  # other modules at the same time
    serial = [quenzary.run(m, params=p).figures for m, p in cases]
    results = [None] * (len(cases) * 3)
    errors = []

    def work(i):
        try:
            m, p = cases[i % len(cases)]
            results[i] = quenzary.run(m, params=p).figures
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for i, got in enumerate(results):
        same_figures(got, serial[i % len(cases)])


@pytest.mark.parametrize("params,error,words", [
    ({"Kp": None}, TypeError, ["Kp (C8)", "NoneType"]),
    ({"Kv": [0.4]}, TypeError, ["Kv (C9)", "list"]),
    ({"Kp": 2, "C8": 3}, ValueError, ["Kp and C8", "same cell (C8)"]),
    ({"C9": 0.5, "Kv": 0.4}, ValueError, ["C9 and Kv", "same cell (C9)"]),
])
def test_values_of_another_type_or_given_twice_are_refused(params, error, words):
    with pytest.raises(error) as e:
        quenzary.run("motorstage", params=params)
    assert all(w in str(e.value) for w in words), str(e.value)


def test_a_child_forked_during_a_run_refuses_that_module_and_runs_the_others():
    started = threading.Event()
    result = {}

    def long_run():
        started.set()
        result["figures"] = quenzary.run("motorstage", params={"N": 30000000, "P": 3000000}).figures

    thread = threading.Thread(target=long_run)
    thread.start()
    started.wait()
    time.sleep(0.3)  # within the run, which takes seconds
    assert thread.is_alive()
    child = os.fork()
    if child == 0:  # the child: report through the exit status, never return into pytest
        status = 0
        try:
            quenzary.run("motorstage")
            status = 3  # ran a module whose state is half a run's
        except RuntimeError as e:
            status = 0 if "forked" in str(e) else 4
        except BaseException:  # noqa: BLE001
            status = 5
        try:
            quenzary.run("platebend")
        except BaseException:  # noqa: BLE001
            status = status or 6
        os._exit(status)
    deadline = time.monotonic() + 60
    while True:
        done, status = os.waitpid(child, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(child, 9)
            os.waitpid(child, 0)
            pytest.fail("the forked child hangs")
        time.sleep(0.05)
    thread.join()
    assert os.waitstatus_to_exitcode(status) == 0
    assert "figures" in result, "the parent's run completes"
    quenzary.run("motorstage")  # and the parent runs the module again


def test_sweep_table_equals_sweep_csv(tmp_path):
    pd = pytest.importorskip("pandas")
    args = dict(set={"z": "-0.2:0.2:0.1"}, settings={"threshold": [0.2, 0.3]}, jobs=2)
    table = quenzary.sweep("projection", dir=tmp_path / "py", **args)
    cli = host("sweep", "projection", "--set", "z=-0.2:0.2:0.1", "--threshold", "0.2,0.3", "--jobs", 2,
               "-o", tmp_path / "cli")
    assert cli.returncode == 0, cli.stderr
    assert (tmp_path / "py" / "sweep.csv").read_bytes() == (tmp_path / "cli" / "sweep.csv").read_bytes()
    expected = pd.read_csv(tmp_path / "cli" / "sweep.csv", keep_default_na=False, na_values=["nan", "-nan"],
                           dtype={"status": str, "message": str})
    pd.testing.assert_frame_equal(table, expected)
    assert len(table) == 10 and set(table["status"]) == {"ok"}
    # Again in the same directory: the sweep resumes with nothing left to run.
    pd.testing.assert_frame_equal(quenzary.sweep("projection", dir=tmp_path / "py", **args), expected)
    pd.testing.assert_frame_equal(quenzary.sweep(resume=tmp_path / "py"), expected)
    with pytest.raises(quenzary.SweepFailed, match="another sweep"):
        quenzary.sweep("projection", set={"z": "0,0.1"}, dir=tmp_path / "py")


def test_sweep_without_pandas_is_a_structured_array(tmp_path, monkeypatch):
    import builtins
    real = builtins.__import__

    def no_pandas(name, *a, **k):
        if name == "pandas":
            raise ImportError(name)
        return real(name, *a, **k)

    monkeypatch.setattr(builtins, "__import__", no_pandas)
    t = quenzary.sweep("motorstage", set={"Kp": [1, 2]}, jobs=1)
    assert isinstance(t, np.ndarray) and t.dtype.names[0] == "case"
    assert list(t["case"]) == [1, 2] and list(t["status"]) == ["ok", "ok"]
    assert np.isfinite(t["settling_time [s]"]).all()
    # A refused case is a row of the table, not an error.
    t = quenzary.sweep("motorstage", set={"P": [0, 1]}, jobs=1)
    assert list(t["status"]) == ["refused", "ok"] and "C" in t["message"][0]


def test_window_is_the_commands(tmp_path):
    # The same focus sweep and settings through Python and the command line:
    # the same tables and figures; a setting the command refuses raises.
    settings = ["--target-cd", "0.3", "--cd-tolerance", "10%", "--dof", "0.5"]
    line = host("window", "projection", "-o", tmp_path / "cli", "--focus", "z=-1:1:0.25", *settings, "--jobs", "1")
    assert line.returncode == 0, line.stderr
    w = quenzary.window("projection", focus="z=-1:1:0.25", target_cd=0.3, cd_tolerance="10%", dof=0.5, jobs=1,
                        dir=tmp_path / "py")
    for name in ("window.csv", "el_dof.csv"):
        assert (tmp_path / "py" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()
    printed = {f.split()[0]: f.split()[1] for f in line.stdout.splitlines() if f.startswith("  ")}
    assert set(w.figures) == {"max_el", "dof_at_el", "el_at_dof", "best_focus", "best_dose", "dof_at_sweep_end"}
    assert all("%g" % w.figures[n] == printed[n] for n in w.figures)
    assert w.figures["dof_at_el"].unit == "L" and len(w.table) == 9
    with pytest.raises(quenzary.SweepFailed):
        quenzary.window("projection", focus="z=-1:1:0.25", target_cd=-1, cd_tolerance=0.01)
