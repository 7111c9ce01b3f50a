import os
from pathlib import Path
from typing import Any, Dict, Iterator, List, Mapping, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

PathLike = Union[str, os.PathLike[str]]
Values = Union[str, float, int, Sequence[float]]

class Module:
    name: str
    description: str
    modes: Tuple[int, ...]
    outputs: Tuple[str, ...]
    settings: Dict[str, Tuple[float, str]]
    figures: Dict[str, Tuple[str, str]]
    mode_info: Dict[int, Dict[str, str]]

class Param:
    name: str
    meaning: str
    unit: str
    cell: str
    kind: str
    default: str
    group: str
    @property
    def help(self) -> str: ...

class Table(Sequence[Param]):
    file: str
    title: str
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Param]: ...
    @overload
    def __getitem__(self, key: int) -> Param: ...
    @overload
    def __getitem__(self, key: str) -> Param: ...
    @overload
    def __getitem__(self, key: slice) -> List[Param]: ...

class Figure(float):
    name: str
    unit: str
    def __new__(cls, value: float, name: str = ..., unit: str = ...) -> Figure: ...

class SheetWarning:
    file: str
    cell: str
    parameter: str
    message: str
    line: str

class Refused(Exception):
    file: str
    cell: str
    parameter: str
    message: str
    line: str
    def __init__(self, file: str, cell: str, parameter: str, message: str, line: str) -> None: ...

class SweepFailed(RuntimeError):
    status: int
    output: str

class Block:
    titles: List[str]
    data: npt.NDArray[np.float64]
    columns: Dict[str, npt.NDArray[np.float64]]
    image: Optional[npt.NDArray[np.float64]]
    x: Optional[npt.NDArray[np.float64]]
    y: Optional[npt.NDArray[np.float64]]

class Sheet:
    name: str
    bytes: bytes
    blocks: List[Block]
    titles: List[str]
    data: npt.NDArray[np.float64]
    columns: Dict[str, npt.NDArray[np.float64]]
    image: Optional[npt.NDArray[np.float64]]
    x: Optional[npt.NDArray[np.float64]]
    y: Optional[npt.NDArray[np.float64]]
    def __getitem__(self, column: str) -> npt.NDArray[np.float64]: ...

class Result:
    module: str
    mode: int
    params: Dict[str, Any]
    settings: Dict[str, float]
    figures: Dict[str, Figure]
    warnings: List[SheetWarning]
    dir: Optional[Path]
    @property
    def sheets(self) -> Dict[str, Sheet]: ...

def modules() -> List[Module]: ...
def examples_dir() -> Path: ...
def table(module: str, mode: Optional[int] = ..., sheet2: bool = ...) -> Table: ...
def run(module: str, params: Optional[Mapping[str, Union[float, int, str]]] = ..., sheet: Optional[PathLike] = ...,
        sheet2: Optional[PathLike] = ..., mode: Optional[int] = ..., settings: Optional[Mapping[str, float]] = ...,
        dir: Optional[PathLike] = ..., keep: bool = ...) -> Result: ...
def figures(module: str, dir: PathLike, mode: Optional[int] = ...,
            settings: Optional[Mapping[str, float]] = ...) -> Dict[str, Figure]: ...
def sweep(module: Optional[str] = ..., set: Optional[Mapping[str, Values]] = ..., cases: Optional[PathLike] = ...,
          random: int = ..., vary: Optional[Mapping[str, str]] = ..., seed: int = ...,
          settings: Optional[Mapping[str, Values]] = ..., jobs: int = ..., dir: Optional[PathLike] = ...,
          sheet: Optional[PathLike] = ..., sheet2: Optional[PathLike] = ..., mode: Optional[int] = ...,
          keep: Optional[str] = ..., yes: bool = ..., slurm: bool = ..., slurm_opt: Optional[str] = ...,
          chunk: Optional[int] = ..., wait: bool = ..., resume: Optional[PathLike] = ...) -> Any: ...
class Window:
    groups: List[Tuple[str, Dict[str, Figure]]]
    figures: Dict[str, Figure]
    table: Any
    el_dof: Any
    dir: Optional[Path]

def window(module: Optional[str] = ..., focus: Any = ..., target_cd: Optional[float] = ...,
           cd_tolerance: Any = ..., cd_axis: Optional[str] = ..., el: Any = ..., dof: Optional[float] = ...,
           threshold: Optional[float] = ..., set: Optional[Mapping[str, Any]] = ..., jobs: int = ...,
           dir: Optional[PathLike] = ..., sheet: Optional[PathLike] = ..., mode: Optional[int] = ...,
           resume: Optional[PathLike] = ...) -> Window: ...
