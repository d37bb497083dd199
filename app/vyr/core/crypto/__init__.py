"""Stand-in for the application's crypto services."""
