"""Stand-in for the application's weight services."""
