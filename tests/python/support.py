"""Helpers shared by the test modules."""


def outcome(call):
    """The result of a call, or the class and text of its failure."""
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - the failure is the outcome compared
        return type(error), str(error)
