"""run_notebook.py NOTEBOOK OUT_DIR: executes the notebook with nbclient on
the python3 kernel, in OUT_DIR (its working directory), and saves the
executed copy there; a cell that raises fails the run."""
import sys
from pathlib import Path

import nbformat
from nbclient import NotebookClient

notebook, out = Path(sys.argv[1]), Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
nb = nbformat.read(notebook, as_version=4)
NotebookClient(nb, timeout=240, kernel_name="python3", resources={"metadata": {"path": str(out)}}).execute()
nbformat.write(nb, out / notebook.name)
images = sum(1 for c in nb.cells for o in c.get("outputs", []) if "image/png" in o.get("data", {}))
if images < 2:
    sys.exit(f"{notebook.name}: {images} plot(s) drawn, 2 expected")
print(f"{notebook.name}: ran, {images} plots")
