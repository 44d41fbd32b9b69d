"""The scenarios by name: each a function of a running Scenario."""
from . import dispatch, load, unload

ALL = {
    "load": load.run,
    "unload": unload.run,
    "load-cycles": unload.run_cycles,
    "dispatch": dispatch.run,
    "dispatch-unmet-dependency": dispatch.run_unmet,
}
OPTIONS = {}
