"""``python -m ombrix``: the ombrix command."""

import sys

from .cli import main

sys.exit(main())
