-- A database of schema 1 as frostlyn-scored 1.0.0 left it, dumped with
-- pg_dump --column-inserts --no-owner --no-privileges.
\restrict WUGlb9Wn6dnkW3Wc7xG5gzq4nqIFkcT8d61DxyWEqt8m8dw8gJxCEqWYCn1alpJ

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

CREATE TABLE public.games (
    id bigint NOT NULL,
    name text NOT NULL COLLATE pg_catalog."C",
    score integer NOT NULL,
    played_at bigint NOT NULL
);

ALTER TABLE public.games ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME public.games_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);

CREATE TABLE public.players (
    name text NOT NULL COLLATE pg_catalog."C",
    best integer NOT NULL,
    best_at bigint NOT NULL,
    best_game bigint NOT NULL
);

CREATE TABLE public.schema_version (
    version integer NOT NULL,
    applied_at timestamp with time zone DEFAULT now() NOT NULL
);

INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (1, 'Kari', 500, 1797213757);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (2, 'Ola', 700, 1797213758);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (3, 'Kari', 300, 1797213760);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (4, 'Per', 500, 1797213761);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (5, 'Kari', 700, 1797213762);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (6, 'kari', 100, 1797213764);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (7, 'Per', 0, 1797213765);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (8, 'Liv', 2147483647, 1797213766);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (9, 'Kari ', 800, 1797213768);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (10, 'Åse', 650, 1797213769);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (11, 'é', 60, 1797213771);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (12, 'Ærlig Øyvind', 650, 1797213772);
INSERT INTO public.games (id, name, score, played_at) OVERRIDING SYSTEM VALUE VALUES (13, 'Liv', 10, 1797213773);

INSERT INTO public.players (name, best, best_at, best_game) VALUES ('Ola', 700, 1797213758, 2);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('Per', 500, 1797213761, 4);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('Kari', 700, 1797213762, 5);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('kari', 100, 1797213764, 6);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('Liv', 2147483647, 1797213766, 8);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('Kari ', 800, 1797213768, 9);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('Åse', 650, 1797213769, 10);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('é', 60, 1797213771, 11);
INSERT INTO public.players (name, best, best_at, best_game) VALUES ('Ærlig Øyvind', 650, 1797213772, 12);

INSERT INTO public.schema_version (version, applied_at) VALUES (1, '2026-12-14 02:02:36.422298+00');

SELECT pg_catalog.setval('public.games_id_seq', 13, true);

ALTER TABLE ONLY public.games
    ADD CONSTRAINT games_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.players
    ADD CONSTRAINT players_pkey PRIMARY KEY (name);

ALTER TABLE ONLY public.schema_version
    ADD CONSTRAINT schema_version_pkey PRIMARY KEY (version);

CREATE INDEX players_by_best ON public.players USING btree (best DESC, best_game);

\unrestrict WUGlb9Wn6dnkW3Wc7xG5gzq4nqIFkcT8d61DxyWEqt8m8dw8gJxCEqWYCn1alpJ

