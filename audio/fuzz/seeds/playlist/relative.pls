[playlist]
File2=relative/b.ogg
file1=//other.test/a?x=1&y=2
