"""The scenarios by name: each a function of a running Scenario."""
from . import load, unload

ALL = {
    "load": load.run,
    "unload": unload.run,
    "load-cycles": unload.run_cycles,
}
OPTIONS = {}
