# The two commands of the README. Both install what is missing first.
.PHONY: demo check

demo:
	scripts/demo.sh

check:
	scripts/check.sh
