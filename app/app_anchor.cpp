// Library anchor; the folder's sources are added beside it.
