"""Stand-in for the application's package root of the crypto layer.

The compiled modules may be installed in another directory of ``sys.path`` than this file;
extending ``__path__`` lets the package find them wherever they are.
"""

from pkgutil import extend_path

__path__ = extend_path(__path__, __name__)

from .digest_kernel import sha256_hash  # noqa: E402

__all__ = ["sha256_hash"]
