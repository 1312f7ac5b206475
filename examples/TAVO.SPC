; Check-partial list: one call a line; a line starting with ';' is a comment.
; Real lists hold tens of thousands of calls (-SC names another file).
JA1ZZZ
JA1ABC
JA1XYZ
JH1ABC
JR2QQQ
JA3AAA
JE4BBB
JF5CCC
JG6DDD
JA7EEE
JH8FFF
JA9GGG
JA0HHH
7K1XYZ
KH6/JA1ABC
W1AW
K1ABC
DL1ABC
G3XYZ
VK2ABC
